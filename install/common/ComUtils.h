// Scoped OLE initialisation for a thread that hosts OLE objects.
#pragma once

class OleInitializer {
public:
    // Logs a failure at WARNING: "OleInitialize failed with <COM error>".
    OleInitializer();
    // Undoes the initialisation only when it succeeded.
    ~OleInitializer();
    OleInitializer(const OleInitializer &) = delete;
    OleInitializer &operator=(const OleInitializer &) = delete;

    bool isInitialized() const { return initialized; }

private:
    bool initialized;
};
