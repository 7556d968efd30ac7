/*
 * Single-byte port access through the processor's own instructions, compiled for x86 only.
 */
#include "platform/host/port_io.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>

bool port_instructions_built() { return true; }

std::uint8_t InstructionPortIo::in(std::uint16_t port) { return inb(port); }

// outb takes the value first and the port second.
void InstructionPortIo::out(std::uint16_t port, std::uint8_t value) { outb(value, port); }
#else
bool port_instructions_built() { return false; }
#endif
