#pragma once
// Guest checks of the Comedi devices the VM's suite configures, straight through comedilib.

// The first DIO subdevice of the device at path (the parallel port's data lines) reads back
// each of the 256 byte patterns written to it. Returns the exit status.
int comedi_dio_readback(const char* path);

// Each analog input of the device at path reads the code last written to the analog output
// of the same channel (comedi_test's loopback), at both ends of the scale and with a
// different code on every channel. Returns the exit status.
int comedi_analog_loopback(const char* path);
