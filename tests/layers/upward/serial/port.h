// A serial header that reaches up to the application: the check must refuse it.
#pragma once
#include "app/run.h"
#include "platform/pc.h"
