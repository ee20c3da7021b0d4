// CTolvarFactory: the class object that makes root objects.
#pragma once
#include "zelcom.h"

// A new factory with one reference.
HRESULT CreateTolvarFactory(IClassFactory** out);
