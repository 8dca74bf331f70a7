#pragma once

// The process-wide limit on how many threads spin at once while they wait for
// work, and none while the machine has no idle core (every core has a
// runnable thread: a spin would only take the processor from the thread it
// waits for). A thread that may spin asks TryEnter first; when it is refused,
// it parks at once. Every successful TryEnter is paired with one Leave.
class FSpinGate
{
public:
    // True when the caller may spin; it then holds one of the places.
    static bool TryEnter();
    static void Leave();

    // How many threads may spin at once.
    static int Limit();

    // Tests: how many threads are runnable on the machine (null: the system's count).
    static void SetRunnableSourceForTesting(int (*Source)());

    // Holds a place for the lifetime of the object, when one is free.
    class FScope
    {
    public:
        FScope() : bEntered(TryEnter()) {}
        ~FScope()
        {
            if (bEntered)
                Leave();
        }
        FScope(const FScope&) = delete;
        FScope& operator=(const FScope&) = delete;
        explicit operator bool() const { return bEntered; }

    private:
        const bool bEntered;
    };
};
