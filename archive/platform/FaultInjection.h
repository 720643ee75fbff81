// A test seam in the file layer: a hook that can make any open, read, write, flush, rename
// or delete fail, so that tests can prove that no failure loses an archive. Unset (the
// normal case) it costs one test of a pointer per operation.
#pragma once

namespace zlb::platform {

enum class TFileOperation { Open, Read, Write, Flush, Rename, Delete };

// Asked before each operation; a non-zero result (an errno value such as ENOSPC) makes the
// operation fail with it. Process-wide: meant for tests only, never set by the component.
using TFaultHook = int (*)(TFileOperation operation);
void SetFaultHook(TFaultHook hook);
int InjectedFault(TFileOperation operation);

} // namespace zlb::platform
