#include "platform/interrupt_services.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_pc.h"
#include "testing/recording_port_trace.h"

namespace {

struct EndingHandler {
    InterruptServices* interrupts = nullptr;
    int calls = 0;
    static void enter(void* context) {
        EndingHandler& self = *static_cast<EndingHandler*>(context);
        ++self.calls;
        self.interrupts->send_end_of_interrupt();
    }
};

// A handler hooked through the services is the one the processor enters; the
// mask and the end of interrupt are the 8259's port accesses, as the port log shows them.
TEST(InterruptServices, HookUnmaskAndEndAnInterruptThroughTheControllersPorts) {
    SimPc pc{Pace::unpaced};
    RecordingPortTrace trace;
    pc.set_port_trace(&trace);
    InterruptServices interrupts(pc);
    EndingHandler handler{&interrupts};

    interrupts.dos_set_vector(IRQ_VECTOR_BASE + 5, InterruptVector{&EndingHandler::enter, &handler});
    EXPECT_EQ(pc.dos_get_vector(13), (InterruptVector{&EndingHandler::enter, &handler}));

    const std::uint8_t mask = interrupts.read_pic_mask();
    EXPECT_EQ(mask, 0xB8);  // the power-on mask
    interrupts.write_pic_mask(static_cast<std::uint8_t>(mask & ~(1u << 5)));
    EXPECT_EQ(pc.pic().mask(), 0x98);

    pc.pic().set_line(5, true);
    pc.out(0x310, 0);  // the request is taken between two port accesses
    EXPECT_EQ(handler.calls, 1);
    EXPECT_EQ(pc.pic().in_service_register(), 0);
    EXPECT_EQ(trace.events(), (std::vector{PortEvent::in(0x021, 0xB8), PortEvent::out(0x021, 0x98),
                                           PortEvent::out(0x310, 0), PortEvent::int_entry(13),
                                           PortEvent::out(0x020, 0x20), PortEvent::iret()}));
}

}  // namespace
