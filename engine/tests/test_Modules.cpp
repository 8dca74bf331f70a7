/*
 * Checks how statically linked modules are registered, started and unloaded. Two counting modules
 * write each step of their life into one shared list, and the tests compare that list with the
 * expected sequence. Start-up has to have run before these tests begin, since they expect both
 * modules to be loaded already.
 */
#include "launch/EngineLoop.h"
#include "modules/ModuleManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// The list is built on first use, so a module can write to it however early it is created.
std::vector<std::string>& Events()
{
    static std::vector<std::string> List;
    return List;
}

// N tells the two modules apart in the list: the first one records create1, startup1 and so on.
template <int N> class TCountingModule : public IModuleInterface
{
public:
    TCountingModule() { Events().push_back("create" + std::to_string(N)); }
    ~TCountingModule() override { Events().push_back("destroy" + std::to_string(N)); }
    void StartupModule() override { Events().push_back("startup" + std::to_string(N)); }
    void ShutdownModule() override { Events().push_back("shutdown" + std::to_string(N)); }
};
using FFirstModule = TCountingModule<1>;
using FSecondModule = TCountingModule<2>;
} // namespace

// Initialisers within one source file run in the order they are written, so swapping these two
// lines would reverse the registration order the tests expect.
IMPLEMENT_MODULE(FFirstModule, ZvTestModuleOne)
IMPLEMENT_MODULE(FSecondModule, ZvTestModuleTwo)

TEST(Modules, StaticInitialisersFillTheListInOrder)
{
    std::vector<FString> Names;
    for (const FStaticallyLinkedModule& M : FModuleManager::GetStaticallyLinkedModules())
        Names.push_back(M.Name);
    const auto One = std::find(Names.begin(), Names.end(), FString(u"ZvTestModuleOne"));
    const auto Two = std::find(Names.begin(), Names.end(), FString(u"ZvTestModuleTwo"));
    ASSERT_NE(One, Names.end());
    ASSERT_NE(Two, Names.end());
    EXPECT_LT(One, Two);
}

TEST(Modules, StartUpCreatesAndStartsEachModuleOnceAndExitShutsThemDown)
{
    FModuleManager& Manager = FModuleManager::Get();
    ASSERT_TRUE(Manager.IsModuleLoaded(u"ZvTestModuleOne"));
    ASSERT_TRUE(Manager.IsModuleLoaded(u"ZvTestModuleTwo"));
    EXPECT_FALSE(Manager.IsModuleLoaded(u"zvtestmoduleone")); // module names are exact
    EXPECT_EQ(Events(), (std::vector<std::string>{"create1", "startup1", "create2", "startup2"}));

    Manager.LoadStaticallyLinkedModules(); // already loaded: nothing new
    EXPECT_EQ(Events().size(), 4u);

    // This empties the shared manager and nothing here loads the modules again, so a test that
    // runs later must not count on them.
    Manager.UnloadModules(); // the latest first
    EXPECT_EQ(Events(), (std::vector<std::string>{"create1", "startup1", "create2", "startup2", "shutdown2",
                                                  "destroy2", "shutdown1", "destroy1"}));
    EXPECT_EQ(Manager.GetModule(u"ZvTestModuleOne"), nullptr);
}

TEST(Modules, DefaultImplementationHasNoBehaviour)
{
    FDefaultModuleImpl Module;
    Module.StartupModule();
    Module.ShutdownModule();
    EXPECT_TRUE(Module.SupportsDynamicReloading());
    EXPECT_TRUE(Module.SupportsAutomaticShutdown());
    EXPECT_FALSE(Module.IsGameModule());
}

TEST(Modules, NameBuffersWithoutAPrimaryModule)
{
    EXPECT_EQ(std::u16string(GInternalProjectName), u"UE4Game");
    EXPECT_EQ(std::u16string(GSecondaryProjectName), u"UE4Game");
    // The sizes are in TCHAR units and include the terminator, leaving room for 63 and 127
    // characters.
    EXPECT_EQ(sizeof(GInternalProjectName) / sizeof(TCHAR), 64u);
    EXPECT_EQ(sizeof(GSecondaryProjectName) / sizeof(TCHAR), 128u);
}
