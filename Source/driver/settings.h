// Options and the configuration file: defaults of the settings record, one
// option by name, the configuration file and the option lines of uci.
#pragma once
#include "base/settings.h"

void set_default_settings(EngineSettings* s);
// Applies one option by name (UCI setoption, configuration file).
void set_option(const char* name, const char* value);
// Reads the file named by the active ConfigFilePath; a file already being read
// (a file naming itself, or a cycle of files) is not read again.
void load_config_file();
// The "option name ..." lines of the uci answer, in protocol order.
void send_option_lines();
// Copies text into a field of `capacity` characters plus terminator, cutting it.
void copy_text(char* field, const char* text, int capacity);
