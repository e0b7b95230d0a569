#include "base/search_control.h"

SearchControl search_control;
