// The callback object of scripts: prints each "Progress" put, and can put a property on another object
// when it sees a given progress text or the N-th one.
#pragma once
#include "zelcom.h"

namespace zs {

// Members (late-bound only):
//   Progress            put: prints "progress: TEXT"; get: the last text
//   Count               get: the number of progress texts seen
//   OnProgress          the object to act on (put or set)
//   OnProgressProperty  the property put on it, "Interrupt" unless set
//   OnProgressValue     the value put, True unless set
//   InterruptAfter      act on the N-th text from the put on (0: never)
//   OnProgressText      act on the first text equal to this one
IDispatch* CreateCallback();

// Lets go of every callback's OnProgress object, which may hold the callback in turn.
void DropCallbackTargets();

}  // namespace zs
