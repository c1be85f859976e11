#pragma once

namespace BuildFlavor {
// Whether this is the sandboxed store build. There is no such build on this platform.
// Thread: any. Failure: none.
constexpr bool appStore() { return false; }
} // namespace BuildFlavor
