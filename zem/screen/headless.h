// Forwarding header: the headless console lives in zem/console/headless/.
#pragma once

#include "zem/console/headless/headless.h"
