#pragma once
// Settings the host gives a plug-in at run time, by name. On this host they come from the
// process environment; a plug-in reads them instead of files or the environment itself.

// The value of the named setting, or null when it is not set. The text stays valid until the
// setting changes.
const char* GetHostSetting(const char* name);
