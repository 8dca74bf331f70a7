// Reflected registration of the SocketClient module's classes.

#include "SocketClientBPLibrary.h"
#include "reflection/Registration.h"

#define ZV_SOCKET_CLIENT_PACKAGE "/Script/SocketClient"

// The empty callback registers no members, so the Socket field is not reflected and content
// handles the connection as an opaque object.
ZV_IMPLEMENT_CLASS(USocketClientSocket, ZV_SOCKET_CLIENT_PACKAGE, [](auto&) {})

ZV_IMPLEMENT_CLASS(
    USocketClientBPLibrary, ZV_SOCKET_CLIENT_PACKAGE,
    [](auto& C)
    {
        using namespace ZvReflect;
        using L = USocketClientBPLibrary;
        constexpr uint32 Callable = FUNC_BlueprintCallable;

        // The names follow the C++ parameter order, and by-name callers use them; Out marks
        // reference parameters that carry results back, such as success.
        C.StaticFunction("CloseConnection", &L::CloseConnection, Callable, {In("Connection")});
        C.StaticFunction("Connect", &L::Connect, Callable, {In("Host"), In("port"), Out("success")});
        C.StaticFunction("GetMessage", &L::GetMessage, Callable, {In("Connection"), Out("Message")});
        C.StaticFunction("HasPendingData", &L::HasPendingData, Callable | FUNC_BlueprintPure,
                         {In("Connection")});
        C.StaticFunction("SendMessage", &L::SendMessage, Callable, {In("Connection"), In("Message")});
    })
