/*
 * Keeps the sessions of one TCP server and the threads that serve them. The listener thread enters
 * each accepted connection and starts its threads, the game thread removes sessions and stops the
 * server, and sends look up a session's send thread and queue on it. The session map is shared
 * between these threads and guarded by sessionsMutex, which is held only for map access, not while
 * threads are started, joined or given messages. A cleared running flag keeps new sessions out.
 */
#include "USocketServerPluginTCPServer.h"

#include "SocketServerBPLibrary.h"
#include "reflection/Registration.h"
#include "tcp/ServerTCPThread.h"
#include "tcp/TCPClientReceiveDataFromServerThread.h"
#include "tcp/TCPClientSendDataToServerThread.h"
#include "tcp/TCPOutgoingText.h"

ZV_IMPLEMENT_CLASS(USocketServerPluginTCPServer, "/Script/SocketServer", [](auto&) {})

USocketServerPluginTCPServer::USocketServerPluginTCPServer()
{
    // Threads and posted callbacks hold raw pointers to this object, so it is rooted to keep
    // garbage collection from taking it.
    AddToRoot();
}

USocketServerPluginTCPServer::~USocketServerPluginTCPServer() = default;

bool USocketServerPluginTCPServer::startClientThreads(FClientSocketSession& session,
                                                      EReceiveFilterServer filter)
{
    // Each thread gets a copy without thread references.
    const FClientSocketSession Copy = session;
    auto Send = std::make_shared<FTCPClientSendDataToServerThread_>(this, Copy);
    // Set after Copy was taken: a thread object whose own session referred back to it would keep
    // itself alive.
    session.sendThread = Send;
    if (fileServerMode)
        return enterSessionAndStart(session, *Send, makeFileRequestThread(Copy, Send));
    auto Receive = std::make_shared<FTCPClientReceiveDataFromServerThread>(this, Copy, filter, Send);
    session.receiveThread = Receive;
    return enterSessionAndStart(session, *Send, [&Receive] { return Receive->Start(); });
}

bool USocketServerPluginTCPServer::enterSessionAndStart(const FClientSocketSession& session,
                                                        FTCPClientSendDataToServerThread_& send,
                                                        const std::function<bool()>& startOther)
{
    {
        std::lock_guard Lock(sessionsMutex);
        // Tested under the lock that guards the map. stopServer clears running before it collects
        // the IDs, so a session is either refused here or already in the map when stopServer lists
        // it.
        if (!running)
            return false;
        // Complete before either thread runs: every stop finds its threads, the first lookup the session.
        sessions.Add(session.sessionID, session);
    }
    const auto Abandon = [this, &session]
    {
        std::lock_guard Lock(sessionsMutex);
        sessions.Remove(session.sessionID);
    };
    if (!send.Start())
    {
        Abandon();
        return false;
    }
    if (!startOther())
    {
        // The send thread is already running on the socket. It has to end before false is
        // returned, because the listener then closes and destroys that socket.
        send.Stop();
        send.Join();
        Abandon();
        return false;
    }
    return true;
}

std::optional<FClientSocketSession> USocketServerPluginTCPServer::findSession(const FString& sessionID) const
{
    std::lock_guard Lock(sessionsMutex);
    if (const FClientSocketSession* Found = sessions.Find(sessionID))
        return *Found;
    return std::nullopt;
}

TArray<FString> USocketServerPluginTCPServer::getSessionIDs() const
{
    TArray<FString> IDs;
    std::lock_guard Lock(sessionsMutex);
    sessions.GetKeys(IDs);
    return IDs;
}

void USocketServerPluginTCPServer::removeSession(const FString& sessionID)
{
    // Declared outside the lock, so the thread references it takes over are released after the
    // mutex is free; dropping the last one joins the thread. A second call for the same session,
    // as when "Client disconnected" arrives after stopServer, finds nothing and returns.
    std::optional<FClientSocketSession> Removed;
    {
        std::lock_guard Lock(sessionsMutex);
        if (FClientSocketSession* Found = sessions.Find(sessionID))
        {
            Removed = std::move(*Found);
            sessions.Remove(sessionID);
        }
    }
    if (!Removed)
        return;
    // The receive thread ends within its current wait and closes the connection.
    if (Removed->receiveThread)
        Removed->receiveThread->Stop();
    if (Removed->sendThread)
        Removed->sendThread->Stop();
    if (USocketServerBPLibrary* Facade = USocketServerBPLibrary::getSocketServerTarget())
        Facade->unregisterClientEvent(sessionID);
}

void USocketServerPluginTCPServer::stopServer()
{
    running = false;
    // Iterates over a copy of the IDs, since removeSession takes the mutex itself and changes the
    // map.
    for (const FString& ID : getSessionIDs())
        removeSession(ID);
    if (listenerThread)
    {
        listenerThread->Stop();
        // Drops only this reference. A running listener holds one to itself, which its last event
        // passes to the game thread to join it. With the pointer null, a repeated stopServer skips
        // this block.
        listenerThread.reset();
    }
}

std::shared_ptr<FTCPClientSendDataToServerThread_>
USocketServerPluginTCPServer::SendThreadOf(const FString& sessionID) const
{
    // The caller must hold sessionsMutex.
    const FClientSocketSession* Found = sessions.Find(sessionID);
    return Found && Found->connectionProtocol == EServerSocketConnectionProtocol::E_TCP ? Found->sendThread
                                                                                        : nullptr;
}

void USocketServerPluginTCPServer::sendToSession(const FString& sessionID, FTCPOutgoingText message,
                                                 TArray<uint8> byteArray)
{
    std::shared_ptr<FTCPClientSendDataToServerThread_> Send;
    {
        std::lock_guard Lock(sessionsMutex);
        // The copied reference keeps the send thread object alive if the session is removed before
        // the message is queued. An unknown session drops the message silently.
        Send = SendThreadOf(sessionID);
    }
    if (Send)
        Send->queueMessage(std::move(message), std::move(byteArray));
}

void USocketServerPluginTCPServer::sendToSessions(const TArray<FString>& sessionIDs, FTCPOutgoingText message,
                                                  TArray<uint8> byteArray)
{
    TArray<std::shared_ptr<FTCPClientSendDataToServerThread_>> Sends;
    {
        std::lock_guard Lock(sessionsMutex);
        for (const FString& ID : sessionIDs)
            if (std::shared_ptr<FTCPClientSendDataToServerThread_> Send = SendThreadOf(ID))
                Sends.Add(std::move(Send));
    }
    for (int32 I = 0; I < Sends.Num(); ++I)
    {
        // The last recipient takes the message by move, the others get copies: three recipients
        // cost two copies, one costs none.
        if (I + 1 < Sends.Num())
            Sends[I]->queueMessage(message, byteArray);
        else
            Sends[I]->queueMessage(std::move(message), std::move(byteArray));
    }
}
