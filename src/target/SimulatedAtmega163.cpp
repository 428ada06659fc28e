#include "SimulatedAtmega163.h"
