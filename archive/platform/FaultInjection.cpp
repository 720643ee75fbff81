#include "FaultInjection.h"

namespace zlb::platform {

namespace {
TFaultHook gFaultHook = nullptr; // the test seam's only state; null outside tests
}

void SetFaultHook(TFaultHook hook) { gFaultHook = hook; }

int InjectedFault(TFileOperation operation) { return gFaultHook != nullptr ? gFaultHook(operation) : 0; }

} // namespace zlb::platform
