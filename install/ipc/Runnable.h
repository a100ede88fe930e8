// What a thread runs.
#pragma once

namespace ipc {

class Runnable {
public:
    virtual ~Runnable() = default;
    virtual void run() = 0;
};

// Owns a runnable for a thread that was given ownership: run() runs it and then deletes this
// owner, and with it the runnable.
class RunnableOwner : public Runnable {
public:
    static RunnableOwner *create(Runnable *impl);
    ~RunnableOwner() override;
    void run() override;

private:
    explicit RunnableOwner(Runnable *impl) : impl(impl) {}
    Runnable *impl;
};

} // namespace ipc
