#include "search/control.h"

SearchControl search_control;
