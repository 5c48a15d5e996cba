// libssh2 1.11.1 keeps the MAC key it derives for AES-GCM sessions (the integrated MAC's
// init never asks for it to be freed), a few dozen bytes per key exchange. That leak is
// the library's; LeakSanitizer is told to ignore allocations made by its key exchanges.
extern "C" const char* __lsan_default_suppressions() { return "leak:kex_method_\n"; }
