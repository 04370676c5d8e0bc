// Events with several listeners, ended by their owners.
//
// An engine object raises an event (`OnDone(this)`); whoever wants to hear
// it adds a listener. A listener added with `Add` stays until the link it
// returned is cut; a `TEventLinks` keeps the links of one owner and cuts them
// all when it is cleared or destroyed, so an owner that goes away cannot
// leave a listener behind, whatever order things are torn down in (a link
// outliving its event is harmless).
//
// Assigning a handler (`OnDone = ...`, `OnDone = nullptr`) sets or clears
// one listener of its own, which runs before the added ones: the form of an
// event with a single owner that sets it in code.
//
// Listeners run in the order they were added. A listener cut while the event
// is being raised (by an earlier listener) does not run; one added meanwhile
// runs from the next time. Events belong to one thread, as their objects do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace detail {

// What a link needs to cut itself: the event's listener list, whatever its
// signature.
class TListenerListBase
{
public:
    virtual ~TListenerListBase() = default;
    virtual void Remove(uint64_t Id) = 0;
};

} // namespace detail

// One listener's place in an event; cutting it removes the listener. Moving
// a link moves that duty; a link destroyed uncut leaves the listener in
// place (TEventLinks is the owner that cuts).
class TEventLink
{
public:
    TEventLink() = default;
    TEventLink(std::weak_ptr<detail::TListenerListBase> List, uint64_t Id) : FList(std::move(List)), FId(Id)
    {
    }
    void Cut();

private:
    std::weak_ptr<detail::TListenerListBase> FList;
    uint64_t FId = 0;
};

// The links of one owner, cut together.
class TEventLinks
{
public:
    TEventLinks() = default;
    ~TEventLinks() { Clear(); }
    TEventLinks(const TEventLinks&) = delete;
    TEventLinks& operator=(const TEventLinks&) = delete;

    void Keep(TEventLink Link) { FLinks.push_back(std::move(Link)); }
    // Adds Handler to Event and keeps the link.
    template <typename TEvent, typename THandler> void Listen(TEvent& Event, THandler&& Handler)
    {
        Keep(Event.Add(std::forward<THandler>(Handler)));
    }
    void Clear();
    std::size_t Count() const { return FLinks.size(); }

private:
    std::vector<TEventLink> FLinks;
};

template <typename Signature> class TMultiEvent;

template <typename... Args> class TMultiEvent<void(Args...)>
{
public:
    using THandler = std::function<void(Args...)>;

    TMultiEvent() : FList(std::make_shared<TList>()) {}
    TMultiEvent(const TMultiEvent&) = delete;
    TMultiEvent& operator=(const TMultiEvent&) = delete;

    // The event's own listener (see above); null clears it.
    TMultiEvent& operator=(THandler Handler)
    {
        FList->SetOwn(std::move(Handler));
        return *this;
    }
    TMultiEvent& operator=(std::nullptr_t)
    {
        FList->SetOwn(nullptr);
        return *this;
    }

    [[nodiscard]] TEventLink Add(THandler Handler)
    {
        return TEventLink(FList, FList->Append(std::move(Handler)));
    }

    // Whether anybody listens.
    explicit operator bool() const { return !FList->Entries.empty(); }
    std::size_t ListenerCount() const { return FList->Entries.size(); }

    // Raises the event. Arguments are passed on as given to every listener,
    // so a reference argument (an answer to fill in) is seen by all of them.
    void operator()(Args... A) const
    {
        if (FList->Entries.empty())
            return;
        if (FList->Entries.size() == 1) {
            // The usual case; the entry is held in case the listener cuts itself.
            const std::shared_ptr<TEntry> Only = FList->Entries.front();
            Only->Handler(A...);
            return;
        }
        const std::vector<std::shared_ptr<TEntry>> Snapshot = FList->Entries;
        for (const auto& Entry : Snapshot)
            if (Entry->Live)
                Entry->Handler(A...);
    }

private:
    // Id 0 is the event's own listener.
    struct TEntry
    {
        uint64_t Id = 0;
        THandler Handler;
        bool Live = true;
    };

    struct TList : detail::TListenerListBase
    {
        std::vector<std::shared_ptr<TEntry>> Entries;
        uint64_t NextId = 1;

        uint64_t Append(THandler Handler)
        {
            if (!Handler)
                return 0;
            const uint64_t Id = NextId++;
            Entries.push_back(std::make_shared<TEntry>(TEntry{Id, std::move(Handler), true}));
            return Id;
        }
        void SetOwn(THandler Handler)
        {
            Remove(0);
            if (Handler)
                Entries.insert(Entries.begin(),
                               std::make_shared<TEntry>(TEntry{0, std::move(Handler), true}));
        }
        void Remove(uint64_t Id) override
        {
            for (auto It = Entries.begin(); It != Entries.end(); ++It)
                if ((*It)->Id == Id) {
                    (*It)->Live = false;
                    Entries.erase(It);
                    return;
                }
        }
    };

    std::shared_ptr<TList> FList;
};
