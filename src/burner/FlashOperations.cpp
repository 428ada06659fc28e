#include "Burner.h"
