// Forwarding header: the console interface lives in zem/console/.
#pragma once

#include "zem/console/console.h"
