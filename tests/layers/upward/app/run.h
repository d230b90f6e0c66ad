#pragma once
#include "serial/port.h"
