#include "base/settings.h"

EngineSettings active_settings;
EngineSettings default_settings;
