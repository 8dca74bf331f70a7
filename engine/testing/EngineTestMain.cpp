#include "launch/EngineLoop.h"

#include <gtest/gtest.h>

// Boots the engine on the test's main thread, which is the game thread.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    FEngineLoop::PreInit();
    const int Result = RUN_ALL_TESTS();
    FEngineLoop::Exit();
    return Result;
}
