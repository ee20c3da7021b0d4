// The simulated unit of a given model on a pseudo-terminal mapped to COM1, the link state reset, and
// the virtual clock stepping at each reading.
#pragma once
#include "pmu/pmuunit.h"
#include "pmu_unit.h"
#include "serial_ports.h"
#include "tick.h"

namespace pmutest {

class UnitFixture {
 public:
  explicit UnitFixture(int model, uint32_t stepPerRead = 25) : clock_(0, stepPerRead), ticks_(&clock_), sim_(model) {
    PmuResetState();
    zeltest::MapComPort(1, sim_.Start());
  }
  ~UnitFixture() {
    PmuResetState();
    sim_.Stop();
  }
  peer::PmuUnitSim& Sim() { return sim_; }
  zel::VirtualClock& Clock() { return clock_; }

 private:
  zeltest::ScopedRegistry registry_;
  zel::VirtualClock clock_;
  zel::ScopedTickSource ticks_;
  peer::PmuUnitSim sim_;
};

}  // namespace pmutest
