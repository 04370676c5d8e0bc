/*
 * Resolves host names and addresses and answers with a window message. StartLookup enters a task
 * in a shared set and runs the blocking resolver on a detached thread, whose result PostAnswer
 * queues; the caller's buffer is written only at delivery. Delivery, cancelling and the loss of a
 * message all go through TakeTask, which succeeds once per task, so whichever comes first settles
 * its fate.
 */
#include "platform/WinSockResolve.h"
#include "platform/MsgWindow.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace {

// Tasks whose answer has been neither delivered nor cancelled. Taking a task
// out of this set decides the race between its delivery and a cancel.
struct TLookups
{
    std::mutex Lock;
    std::set<HANDLE> Pending;
    // Starts at 1 because StartLookup returns 0 for failure.
    HANDLE NextTask = 1;
};

TLookups& Lookups()
{
    // Never destroyed: detached lookup threads may still use it while the process exits.
    static auto* const Instance = new TLookups;
    return *Instance;
}

bool TakeTask(HANDLE Task)
{
    TLookups& L = Lookups();
    std::lock_guard<std::mutex> Guard(L.Lock);
    return L.Pending.erase(Task) != 0;
}

// Lives as long as the posted answer: when the answer is dropped unseen (its
// window died), the task is forgotten with it.
struct TTaskTicket
{
    explicit TTaskTicket(HANDLE Task) : Task(Task) {}
    // Finds nothing to remove after a normal delivery or a cancel, which is harmless because task
    // numbers are not handed out again.
    ~TTaskTicket() { TakeTask(Task); }
    TTaskTicket(const TTaskTicket&) = delete;
    TTaskTicket& operator=(const TTaskTicket&) = delete;
    const HANDLE Task;
};

void PostAnswer(HANDLE Task, HWND Wnd, UINT Msg, char* Buf, int BufLen, const THostAnswer& Answer)
{
    const int Size = HostEntrySize(Answer);
    int Error = Answer.Error;
    if (Error == 0 && Size > BufLen)
        Error = WSAENOBUFS;
    // The length has only 16 bits in the reply, so it is capped at 65535. Errors other than
    // WSAENOBUFS report 0.
    const WORD Length = (Error == 0 || Error == WSAENOBUFS) ? WORD(std::min(Size, 0xFFFF)) : 0;
    // Shared, so that copies of the closure hold one ticket and the task is forgotten only when
    // the last copy goes.
    auto Ticket = std::make_shared<TTaskTicket>(Task);
    PostMessageIf(Wnd, Msg, Task, WSAMAKEASYNCREPLY(Length, WORD(Error)), [Ticket, Answer, Buf, Error] {
        if (!TakeTask(Ticket->Task))
            return false; // cancelled while the answer waited
        if (Error == 0)
            PackHostEntry(Answer, Buf);
        return true;
    });
}

} // namespace

THostAnswer ResolveHostName(const std::string& Name)
{
    THostAnswer Answer;
    addrinfo Hints{};
    Hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing each address once per type.
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_flags = AI_CANONNAME;
    addrinfo* List = nullptr;
    const int Rc = getaddrinfo(Name.c_str(), nullptr, &Hints, &List);
    if (Rc != 0) {
        Answer.Error = WinsockErrorFromGai(Rc);
        return Answer;
    }
    // Only the first list entry carries the canonical name.
    Answer.Name = List->ai_canonname != nullptr ? List->ai_canonname : Name;
    for (const addrinfo* P = List; P != nullptr; P = P->ai_next) {
        in_addr Addr{};
        std::memcpy(&Addr, &reinterpret_cast<const sockaddr_in*>(P->ai_addr)->sin_addr, sizeof(Addr));
        const bool Seen = std::any_of(Answer.Addresses.begin(), Answer.Addresses.end(),
                                      [&Addr](const in_addr& A) { return A.s_addr == Addr.s_addr; });
        if (!Seen)
            Answer.Addresses.push_back(Addr);
    }
    freeaddrinfo(List);
    if (Answer.Addresses.empty())
        Answer.Error = WSANO_DATA;
    return Answer;
}

THostAnswer ResolveHostAddr(in_addr Addr)
{
    THostAnswer Answer;
    sockaddr_in Sa{};
    Sa.sin_family = AF_INET;
    Sa.sin_addr = Addr;
    char Host[NI_MAXHOST] = {};
    // Without NI_NAMEREQD an address that has no name would succeed with its numeric text as the
    // name.
    const int Rc = getnameinfo(reinterpret_cast<const sockaddr*>(&Sa), sizeof(Sa), Host, sizeof(Host),
                               nullptr, 0, NI_NAMEREQD);
    if (Rc != 0) {
        Answer.Error = WinsockErrorFromGai(Rc);
        return Answer;
    }
    Answer.Name = Host;
    Answer.Addresses.push_back(Addr);
    return Answer;
}

int HostEntrySize(const THostAnswer& Answer)
{
    const std::size_t Count = Answer.Addresses.size();
    // The two extra pointers are the null that ends the empty alias list and the null that ends
    // the address list. With 8-byte pointers and a 32-byte hostent, one address and the name
    // "host" need 32 + 24 + 4 + 5 = 65 bytes.
    return int(sizeof(hostent) + sizeof(char*) * (Count + 2) + sizeof(in_addr) * Count + Answer.Name.size() +
               1);
}

// Buf must be aligned for hostent and hold HostEntrySize bytes. The pointer arrays come right
// after the struct to stay aligned, the name last since it needs no alignment. In the 65-byte
// example the aliases start at 32, the address list at 40, the address at 56 and the name at 60.
hostent* PackHostEntry(const THostAnswer& Answer, char* Buf)
{
    const std::size_t Count = Answer.Addresses.size();
    auto* Entry = reinterpret_cast<hostent*>(Buf);
    auto** Aliases = reinterpret_cast<char**>(Buf + sizeof(hostent));
    char** List = Aliases + 1;
    char* Addresses = reinterpret_cast<char*>(List + Count + 1);
    char* Name = Addresses + sizeof(in_addr) * Count;
    Aliases[0] = nullptr;
    for (std::size_t I = 0; I < Count; ++I) {
        List[I] = Addresses + sizeof(in_addr) * I;
        std::memcpy(List[I], &Answer.Addresses[I], sizeof(in_addr));
    }
    List[Count] = nullptr;
    std::memcpy(Name, Answer.Name.c_str(), Answer.Name.size() + 1);
    Entry->h_name = Name;
    Entry->h_aliases = Aliases;
    Entry->h_addrtype = AF_INET;
    Entry->h_length = sizeof(in_addr);
    Entry->h_addr_list = List;
    return Entry;
}

// Resolve runs on the helper thread, so it must own the data it uses, and an exception leaving it
// would end the process.
HANDLE StartLookup(HWND Wnd, UINT Msg, char* Buf, int BufLen, std::function<THostAnswer()> Resolve)
{
    if (Buf == nullptr || BufLen < 0 || reinterpret_cast<std::uintptr_t>(Buf) % alignof(hostent) != 0) {
        WSASetLastError(WSAEFAULT);
        return 0;
    }
    if (!IsWindow(Wnd)) {
        WSASetLastError(WSAEINVAL);
        return 0;
    }
    HANDLE Task = 0;
    {
        TLookups& L = Lookups();
        std::lock_guard<std::mutex> Guard(L.Lock);
        Task = L.NextTask++;
        // Entered before the thread starts; a quick answer would otherwise find no task and be
        // dropped as cancelled.
        L.Pending.insert(Task);
    }
    try {
        std::thread([Task, Wnd, Msg, Buf, BufLen, Resolve = std::move(Resolve)] {
            PostAnswer(Task, Wnd, Msg, Buf, BufLen, Resolve());
        }).detach();
    } catch (const std::system_error&) {
        TakeTask(Task);
        WSASetLastError(WSAENOBUFS);
        return 0;
    }
    return Task;
}

// The helper thread is not stopped; it runs to its end and its answer is discarded at delivery.
int CancelLookup(HANDLE Task)
{
    return TakeTask(Task) ? 0 : WSAEINVAL;
}

void CancelAllLookups()
{
    TLookups& L = Lookups();
    std::lock_guard<std::mutex> Guard(L.Lock);
    // NextTask keeps counting, so a late answer from before the clearing cannot match a task
    // started afterwards.
    L.Pending.clear();
}
