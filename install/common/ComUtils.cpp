/*
 * Ties one OleInitialize to the object's lifetime, so the object must be destroyed on the thread
 * that created it.
 */
#include "common/ComUtils.h"
#include "Windows.h"
#include "common/Logger.h"
#include "common/WpxError.h"

OleInitializer::OleInitializer() {
    HRESULT result = OleInitialize(nullptr);
    // S_FALSE, the answer on a thread already initialised, counts as success and needs its own
    // OleUninitialize too.
    initialized = SUCCEEDED(result);
    if (!initialized)
        WPX_LOG(Logger::WARNING_LEVEL, "OleInitializer::OleInitializer",
                "OleInitialize failed with " + formatComError(result));
}

OleInitializer::~OleInitializer() {
    if (initialized)
        OleUninitialize();
}
