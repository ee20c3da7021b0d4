// The simulated unit of a given model on a pseudo-terminal mapped to COM1, the link state reset, and
// the virtual clock stepping at each reading.
#pragma once
#include "held_clock.h"
#include "pmu/pmuunit.h"
#include "pmu_unit.h"
#include "serial_ports.h"
#include "tick.h"

namespace pmutest {

class UnitFixture {
 public:
  explicit UnitFixture(int model, uint32_t stepPerRead = 25)
      : clock_(stepPerRead, [this] { return sim_.Working(); }), ticks_(&clock_), sim_(model) {
    PmuResetState();
    zeltest::MapComPort(1, sim_.Start());
  }
  ~UnitFixture() {
    PmuResetState();
    sim_.Stop();
  }
  peer::PmuUnitSim& Sim() { return sim_; }
  zeltest::HeldClock& Clock() { return clock_; }

 private:
  zeltest::ScopedRegistry registry_;
  zeltest::HeldClock clock_;
  zel::ScopedTickSource ticks_;
  peer::PmuUnitSim sim_;
};

}  // namespace pmutest
