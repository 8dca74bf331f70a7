/*
 * Checks what static initialisation left in the engine's two name buffers, how the module is
 * listed and created, and that starting, stopping or unloading it changes nothing around it. The
 * tests that create or look up the module first find its entry through ListedAs and assert that
 * there is exactly one before they index it. The name buffers and the module manager are shared by
 * the whole process. So the copy test puts back the buffer it overwrites, and the test that
 * unloads modules comes after the one that needs the module loaded.
 */
#include "PrimaryModuleName.h"
#include "modules/ModuleManager.h"
#include "objects/Object.h"
#include "reflection/Reflection.h"
#include "tasks/GameThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <typeinfo>

namespace
{
// Written out here rather than taken from the module's macro, so a changed name there fails these
// tests.
const std::u16string ProjectName = u"Zorvitane";

// Collects every match instead of stopping at the first, so a module registered twice shows up as
// two entries; an unknown name gives an empty vector.
std::vector<const FStaticallyLinkedModule*> ListedAs(const FString& Name)
{
    std::vector<const FStaticallyLinkedModule*> Found;
    for (const FStaticallyLinkedModule& M : FModuleManager::GetStaticallyLinkedModules())
        if (M.Name == Name)
            Found.push_back(&M);
    return Found;
}
} // namespace

TEST(PrimaryModule, SecondNameBufferHoldsTheProjectNameAfterStaticInitialisation)
{
    ASSERT_EQ(sizeof(GSecondaryProjectName) / sizeof(TCHAR), 128u);
    EXPECT_EQ(std::u16string(GSecondaryProjectName), ProjectName);
    EXPECT_EQ(GSecondaryProjectName[ProjectName.size()], u'\0'); // the terminator was copied
    // The copy covered only the name and its terminator: the rest is as the
    // buffer's initial text "UE4Game" left it, all zeros.
    for (size_t I = ProjectName.size() + 1; I < 128; ++I)
        ASSERT_EQ(GSecondaryProjectName[I], u'\0') << "unit " << I;
}

// The copy writes the name and its terminator and nothing past them: a
// marker in the rest of the buffer survives it.
TEST(PrimaryModule, NameCopyLeavesTheRestOfTheSecondBufferUntouched)
{
    TCHAR Saved[128];
    std::memcpy(Saved, GSecondaryProjectName, sizeof(Saved));
    std::fill(std::begin(GSecondaryProjectName), std::end(GSecondaryProjectName), u'#');
    CopyProjectNameToSecondaryBuffer();
    // The explicit length takes in all 128 units; without it the string would end at the copied
    // terminator.
    const std::u16string After(GSecondaryProjectName, 128);
    // Restored before the checks, so a failed one cannot leave markers behind for other tests.
    std::memcpy(GSecondaryProjectName, Saved, sizeof(Saved));
    // The name has 9 units, so 10 are compared with its terminator and the other 118 must still be
    // markers.
    EXPECT_EQ(After.substr(0, ProjectName.size() + 1), ProjectName + u'\0');
    EXPECT_EQ(After.substr(ProjectName.size() + 1), std::u16string(128 - ProjectName.size() - 1, u'#'));
}

TEST(PrimaryModule, ProjectNameBufferHoldsTheProjectName)
{
    ASSERT_EQ(sizeof(GInternalProjectName) / sizeof(TCHAR), 64u);
    EXPECT_EQ(std::u16string(GInternalProjectName), ProjectName);
    for (size_t I = ProjectName.size(); I < 64; ++I)
        ASSERT_EQ(GInternalProjectName[I], u'\0') << "unit " << I;
}

TEST(PrimaryModule, ListedOnceAndStartedByTheEngine)
{
    const auto Entries = ListedAs(u"Zorvitane");
    ASSERT_EQ(Entries.size(), 1u);
    ASSERT_TRUE(Entries[0]->Create);

    // GetModule does not load on demand (it gives null after UnloadModules below), so a non-null
    // result means the module was already running.
    IModuleInterface* Loaded = FModuleManager::Get().GetModule(u"Zorvitane");
    ASSERT_NE(Loaded, nullptr);
    EXPECT_EQ(typeid(*Loaded), typeid(FDefaultModuleImpl));
    // It has no reflected package of its own.
    EXPECT_EQ(FReflection::FindPackage(u"/Script/Zorvitane"), nullptr);
}

TEST(PrimaryModule, CreatedModuleHasNoBehaviour)
{
    const auto Entries = ListedAs(u"Zorvitane");
    ASSERT_EQ(Entries.size(), 1u);
    std::unique_ptr<IModuleInterface> Module = Entries[0]->Create();
    ASSERT_NE(Module, nullptr);
    // typeid on a reference to a polymorphic base gives the dynamic type, here the class that
    // Create really made.
    const IModuleInterface& Made = *Module;
    EXPECT_EQ(typeid(Made), typeid(FDefaultModuleImpl));
    EXPECT_NE(Module.get(), FModuleManager::Get().GetModule(u"Zorvitane")); // a new object per call
    EXPECT_TRUE(Module->SupportsDynamicReloading());
    EXPECT_TRUE(Module->SupportsAutomaticShutdown());
    EXPECT_FALSE(Module->IsGameModule());

    // Start-up and shut-down leave everything as it was.
    TCHAR Internal[64], Secondary[128];
    std::memcpy(Internal, GInternalProjectName, sizeof(Internal));
    std::memcpy(Secondary, GSecondaryProjectName, sizeof(Secondary));
    const size_t Listed = FModuleManager::GetStaticallyLinkedModules().size();
    const size_t Packages = FReflection::GetPackages().size();
    const int32 Objects = FObjectRegistry::NumObjects();

    Module->StartupModule();
    Module->ShutdownModule();

    EXPECT_EQ(std::memcmp(Internal, GInternalProjectName, sizeof(Internal)), 0);
    EXPECT_EQ(std::memcmp(Secondary, GSecondaryProjectName, sizeof(Secondary)), 0);
    EXPECT_EQ(FModuleManager::GetStaticallyLinkedModules().size(), Listed);
    EXPECT_EQ(FReflection::GetPackages().size(), Packages);
    EXPECT_EQ(FObjectRegistry::NumObjects(), Objects);
    EXPECT_FALSE(FGameThread::Get().HasPendingTasks());
}

TEST(PrimaryModule, EngineShutDownOfTheModuleHasNoEffect)
{
    TCHAR Secondary[128];
    std::memcpy(Secondary, GSecondaryProjectName, sizeof(Secondary));
    // This also affects later tests in the same process: nothing here loads the module again.
    FModuleManager::Get().UnloadModules();
    EXPECT_EQ(FModuleManager::Get().GetModule(u"Zorvitane"), nullptr);
    EXPECT_EQ(std::u16string(GInternalProjectName), ProjectName);
    EXPECT_EQ(std::memcmp(Secondary, GSecondaryProjectName, sizeof(Secondary)), 0);
    EXPECT_FALSE(FGameThread::Get().HasPendingTasks());
}
