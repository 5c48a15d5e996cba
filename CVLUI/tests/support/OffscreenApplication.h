#pragma once

// The offscreen application of every module's tests.
#include "CVLTestSupport/Main/OffscreenApplication.h"
