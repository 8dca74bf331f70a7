// Framing settings, unique IDs, the file-information break functions, and the
// current facade's values read on other threads.
#include "facade/FacadeTestUtil.h"

#include <atomic>
#include <set>
#include <thread>

using namespace FacadeTest;

namespace
{
class FacadeSettings : public FFacadeTest
{
};

void Activate(UObject* Facade, const FString& Header, const FString& Footer)
{
    ZvTest::FCall(Facade, u"activateTCPMessageWrappingOnServerPlugin")
        .Arg(u"header", Header)
        .Arg(u"footer", Footer)
        .Invoke();
}

void Deactivate(UObject* Facade)
{
    ZvTest::FCall(Facade, u"deactivateTCPMessageWrappingOnServerPlugin").Invoke();
}

std::string Describe(const FTCPFramingSettings& S)
{
    return std::string(S.tcpMessageWrapping ? "on" : "off") + "|" + S.tcpMessageHeader.ToUtf8() + "|" +
           S.tcpMessageFooter.ToUtf8();
}

TEST_F(FacadeSettings, ActivationStoresAnyMarkersAndDeactivationKeepsThem)
{
    EXPECT_EQ(Describe(USocketServerBPLibrary::getCurrentFramingSettings()),
              "off|([{UE4-Head}])|([{UE4-Foot}])");
    const struct
    {
        bool bActivate;
        const char16_t* Header;
        const char16_t* Footer;
        const char* Expected;
    } Steps[] = {
        {true, u"", u"", "on||"},
        {false, nullptr, nullptr, "off||"},
        {true, u"<h>", u"", "on|<h>|"},
        {true, u"", u"\r\n", "on||\r\n"},
        {false, nullptr, nullptr, "off||\r\n"},
        {true, u"[\u00e4]", u"[/\u00e4]", "on|[\xc3\xa4]|[/\xc3\xa4]"},
    };
    for (const auto& Step : Steps)
    {
        SCOPED_TRACE(Step.Expected);
        if (Step.bActivate)
            Activate(Default, Step.Header, Step.Footer);
        else
            Deactivate(Default);
        EXPECT_EQ(Describe(Default->getFramingSettings()), Step.Expected);
        EXPECT_EQ(Describe(USocketServerBPLibrary::getCurrentFramingSettings()), Step.Expected);
    }
}

TEST_F(FacadeSettings, ReceiveSideFramingFollowsTheCurrentFacade)
{
    Activate(Default, u"A", u"B");
    USocketServerBPLibrary* Newer = MakeFacade();
    // The newer facade starts with the defaults, and they are now the current ones.
    EXPECT_EQ(Describe(Newer->getFramingSettings()), "off|([{UE4-Head}])|([{UE4-Foot}])");
    EXPECT_EQ(Describe(USocketServerBPLibrary::getCurrentFramingSettings()),
              "off|([{UE4-Head}])|([{UE4-Foot}])");

    // Writing the older facade changes only its own settings.
    Activate(Default, u"C", u"D");
    EXPECT_EQ(Describe(Default->getFramingSettings()), "on|C|D");
    EXPECT_EQ(Describe(USocketServerBPLibrary::getCurrentFramingSettings()),
              "off|([{UE4-Head}])|([{UE4-Foot}])");
    Activate(Newer, u"E", u"F");
    EXPECT_EQ(Describe(USocketServerBPLibrary::getCurrentFramingSettings()), "on|E|F");

    DestroyFacade(Newer);
    EXPECT_EQ(Describe(USocketServerBPLibrary::getCurrentFramingSettings()), "on|C|D");
}

TEST_F(FacadeSettings, UniqueIDsAreThirtyTwoUpperHexDigitsAndDistinct)
{
    std::set<std::string> Seen;
    for (int I = 0; I < 2000; ++I)
    {
        const FString ID = ZvTest::FCall(FacadeClass(), u"generateUniqueID").Invoke().Return<FString>();
        const std::string Text = ID.ToUtf8();
        ASSERT_EQ(Text.size(), 32u) << Text;
        ASSERT_EQ(Text.find_first_not_of("0123456789ABCDEF"), std::string::npos) << Text;
        ASSERT_TRUE(Seen.insert(Text).second) << "repeated " << Text;
    }
}

TEST_F(FacadeSettings, BreakFunctionsGiveEachMemberUnderItsOwnName)
{
    FSocketServerDownloadFileInfo Down;
    Down.size = 10;
    Down.megaBytesReceived = 4;
    Down.megaBytesLeft = 6;
    Down.percentDownload = 40;
    Down.megaBit = 2;
    Down.fileName = u"f.bin";
    Down.serverID = u"S";
    FSocketServerUploadFileInfo Up;
    Up.size = 10;
    Up.megaBytesSend = 4;
    Up.megaBytesLeft = 6;
    Up.percentUpload = 40;
    Up.megaBit = 2;
    Up.fileName = u"f.bin";
    Up.serverID = u"S";

    const struct
    {
        const char16_t* Function;
        const char16_t* Input;
        const char16_t* Moved;
        const char16_t* Percent;
    } Cases[] = {
        {u"breakDownloadFileInfo", u"fileDownloadInfo", u"megaBytesReceived", u"percentDownload"},
        {u"breakUploadFileInfo", u"fileUploadInfo", u"megaBytesSend", u"percentUpload"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(FString(Case.Function).ToUtf8());
        const bool bDown = Case.Function == std::u16string_view(u"breakDownloadFileInfo");
        ZvTest::FCall Call(FacadeClass(), Case.Function);
        if (bDown)
            Call.Arg(u"fileDownloadInfo", Down);
        else
            Call.Arg(u"fileUploadInfo", Up);
        Call.Invoke();
        EXPECT_EQ(Call.Get<float>(u"size"), 10.f);
        EXPECT_EQ(Call.Get<float>(u"megaBytesLeft"), 6.f);
        EXPECT_EQ(Call.Get<float>(Case.Moved), 4.f);
        EXPECT_EQ(Call.Get<float>(Case.Percent), 40.f);
        EXPECT_EQ(Call.Get<float>(u"megaBit"), 2.f);
        EXPECT_EQ(Call.Get<FString>(u"fileName"), FString(u"f.bin"));
        EXPECT_EQ(Call.Get<FString>(u"serverID"), FString(u"S"));

        // A default value gives zeros and empty texts.
        ZvTest::FCall Empty(FacadeClass(), Case.Function);
        Empty.Invoke();
        for (const char16_t* Number : {u"size", u"megaBytesLeft", Case.Moved, Case.Percent, u"megaBit"})
            EXPECT_EQ(Empty.Get<float>(Number), 0.f);
        EXPECT_TRUE(Empty.Get<FString>(u"fileName").IsEmpty());
        EXPECT_TRUE(Empty.Get<FString>(u"serverID").IsEmpty());
    }
}

// Worker threads read the platform and the framing settings of the current
// facade while the game thread writes them and replaces and destroys facades.
TEST_F(FacadeSettings, WorkersReadTheCurrentFacadeWholeWhileItChanges)
{
    std::atomic<bool> bStop{false};
    std::atomic<int> Torn{0};
    std::atomic<int> Reads{0};
    auto Reader = [&]
    {
        while (!bStop.load())
        {
            const FTCPFramingSettings S = USocketServerBPLibrary::getCurrentFramingSettings();
            const std::string H = S.tcpMessageHeader.ToUtf8(), F = S.tcpMessageFooter.ToUtf8();
            const bool bDefault = H == "([{UE4-Head}])" && F == "([{UE4-Foot}])";
            // Written pairs are "H<n>" / "F<n>", always on.
            const bool bPair = H.size() > 1 && H[0] == 'H' && F.size() == H.size() && F[0] == 'F' &&
                               F.compare(1, std::string::npos, H, 1) == 0 && S.tcpMessageWrapping;
            if (!bDefault && !bPair)
                ++Torn;
            USocketServerBPLibrary::getSocketSubsystem();
            ++Reads;
        }
    };
    std::thread A(Reader), B(Reader);
    for (int I = 0; I < 150; ++I)
    {
        USocketServerBPLibrary* F = MakeFacade();
        const FString N = FString::FromInt(I);
        Activate(F, u"H" + N, u"F" + N);
        ChangePlatform(uint8(I % 12));
        if (I % 2)
            DestroyFacade(F);
    }
    for (USocketServerBPLibrary* F : std::vector<USocketServerBPLibrary*>(Made))
        DestroyFacade(F);
    // Let the readers see the final state too.
    const int Seen = Reads.load();
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Reads.load() < Seen + 100 && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::yield();
    bStop.store(true);
    A.join();
    B.join();
    EXPECT_EQ(Torn.load(), 0);
    EXPECT_GT(Reads.load(), 0);
    EXPECT_EQ(Target(), Default);
}
} // namespace
