// libzmq is not built with ThreadSanitizer: the hand-over of received buffers from its I/O thread to
// ours goes through its own lock-free pipes, which the tool cannot see, so the bytes the library
// recv()s into would look unsynchronised. Accesses made by interceptors called from libzmq are
// therefore not recorded.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libzmq.so.5\n"; }
