#pragma once

namespace cvl {

// Marks the calling thread as one that moves a terminal's bytes in bulk: it keeps its fair share
// of the CPU but never preempts a running thread when it wakes (SCHED_BATCH) and weighs a little
// less than the main thread, so the many pump threads of flooding terminals do not keep pushing
// the main thread off its CPU. Only threads of our own are marked, never the shell's processes.
// `name` (at most 15 characters), when given, names the thread for tools such as top and perf.
void markPumpThread(const char* name = nullptr);

}  // namespace cvl
