/*
 * Passes each service on to the Pc it was built with, which must outlive it; the controller is
 * reached by plain port accesses.
 */
#include "platform/interrupt_services.h"

#include "platform/pc.h"

InterruptServices::InterruptServices(Pc& pc) : m_pc(pc) {}

InterruptVector InterruptServices::dos_get_vector(std::uint8_t number) const { return m_pc.dos_get_vector(number); }

void InterruptServices::dos_set_vector(std::uint8_t number, InterruptVector vector) { m_pc.dos_set_vector(number, vector); }

std::uint8_t InterruptServices::read_pic_mask() { return m_pc.in(PIC_MASK_PORT); }

// Replaces all eight mask bits, so callers read the mask first and change only their own.
void InterruptServices::write_pic_mask(std::uint8_t mask) { m_pc.out(PIC_MASK_PORT, mask); }

bool InterruptServices::card_interrupt_connected() const { return m_pc.card_interrupt_connected(); }

void InterruptServices::send_end_of_interrupt() { m_pc.out(PIC_CMD_PORT, PIC_EOI); }
