#pragma once
// The world's pointer lists: TokenList holds tokens it does not own (the
// owners decide when to delete), EffectSet holds the effects a token owns.
// Both are doubly linked with nodes taken from blocks, and both are walked
// with iterators that step past a node before handing out its object, so a
// walk may remove or delete the object it has just received.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/object.h"

class CArchive;
class Effect;
class Token;

// The mechanics shared by both lists.
class TokenPtrList {
public:
    struct Node {
        Node* next;
        Node* prev;
        Token* data;
    };

    explicit TokenPtrList(int blockSize = 10);
    ~TokenPtrList();  // frees the nodes; the tokens stay
    TokenPtrList(const TokenPtrList&) = delete;
    TokenPtrList& operator=(const TokenPtrList&) = delete;

    int GetCount() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    Node* GetHeadNode() const { return head_; }
    Node* GetTailNode() const { return tail_; }
    // The first token, null when the list is empty.
    Token* GetFirst() const { return head_ ? head_->data : nullptr; }

    Node* AddHead(Token* token);
    Node* AddTail(Token* token);
    // The node holding the token, searched from start (the head when null).
    Node* FindNode(const Token* token, Node* start = nullptr) const;
    // Unlinks the node; its token stays.
    void RemoveNode(Node* node);
    // Unlinks every node and frees the node blocks; the tokens stay.
    void RemoveAll();

    // A list refilled all the time (the AI's scratch lists) keeps its node
    // blocks when emptied, so refilling it allocates nothing once warm.
    void KeepNodes() { keepNodes_ = true; }
    // Makes room for n tokens at once, so a kept list filled up to n never
    // allocates a node block.
    void ReserveNodes(int n);

private:
    Node* NewNode(Node* prev, Node* next, Token* token);
    void FreeNode(Node* node);
    void AddBlock(int size);

    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    Node* free_ = nullptr;
    int count_ = 0;
    int blockSize_;
    int capacity_ = 0;  // nodes in the blocks
    std::vector<std::unique_ptr<Node[]>> blocks_;
    bool keepNodes_ = false;
};

// Tokens not owned by the list: removing one never deletes it; DeleteAll and
// RemoveAndDelete do.
class TokenList : public CObject, public TokenPtrList {
public:
    explicit TokenList(int blockSize = 10) : TokenPtrList(blockSize) {}
    ~TokenList() override = default;

    void Add(Token* token) { AddTail(token); }
    // Unlinks the token's node when the token is in the list.
    void Remove(Token* token);
    // Remove, then delete the token whether it was listed or not.
    void RemoveAndDelete(Token* token);
    // The first token, and the token after the given one: null when the list
    // ends there or the token is not in it.
    Token* First() const { return GetFirst(); }
    Token* NextAfter(const Token* token) const;
    // Deletes every token, always taking the first until the list is empty.
    void DeleteAll();

    // int32 count, then every token as an archived object; loading empties
    // the list (without deleting) and appends what it reads.
    void Serialize(CArchive& ar) override;
    // Each token's Relink, in list order.
    virtual void Relink();

protected:
    void SerializeAs(CArchive& ar, const CRuntimeClass* elementClass);
};

void ClearTokenPtrList(TokenPtrList& list);

// Tokens found by their 16-bit id: the unit list and the map object lists.
class IdTokenList : public TokenList {
public:
    // Appends a map-file object: id = file number + 0x6000.
    int32_t AddLoaded(Token* token);
    // The first token with that 16-bit id.
    Token* FindById(int32_t id) const;
};

// Walks a TokenList; the iterator already points past the token it returns.
class TokenIterator {
public:
    TokenIterator() = default;
    Token* First(const TokenPtrList* list);
    Token* First(const TokenPtrList& list) { return First(&list); }
    Token* Next();

private:
    const TokenPtrList* list_ = nullptr;
    TokenPtrList::Node* next_ = nullptr;
};

// The effects a token carries, owned: deleting the set deletes them. The
// typed members are templates so that this header needs only a declaration
// of Effect; they resolve where the effect classes are included.
class EffectSet : private TokenPtrList {
public:
    EffectSet() : TokenPtrList(10) {}
    ~EffectSet() { DeleteAll(); }

    using TokenPtrList::GetCount;
    using TokenPtrList::IsEmpty;

    template <class E = Effect>
    E* GetFirst() const {
        return static_cast<E*>(TokenPtrList::GetFirst());
    }
    template <class E>
    void Add(E* effect) {
        AddTail(effect);
    }
    template <class E>
    bool Contains(const E* effect) const {
        return effect && FindNode(effect) != nullptr;
    }
    // Unlinks the effect's node when present.
    template <class E>
    void Remove(E* effect) {
        RemoveToken(effect);
    }
    // Remove, then delete the effect whenever the pointer is not null.
    template <class E>
    void RemoveAndDelete(E* effect) {
        RemoveAndDeleteToken(effect);
    }
    // Deletes every effect, first to last.
    void DeleteAll();

    // int32 count, then the effects as archived objects of class Effect;
    // loading deletes what the set held.
    void Serialize(CArchive& ar);

private:
    friend class EffectSetIterator;
    void RemoveToken(Token* effect);
    void RemoveAndDeleteToken(Token* effect);
};

class EffectSetIterator {
public:
    EffectSetIterator() = default;
    template <class E = Effect>
    E* First(const EffectSet* set) {
        return static_cast<E*>(FirstToken(set));
    }
    template <class E = Effect>
    E* First(const EffectSet& set) {
        return static_cast<E*>(FirstToken(&set));
    }
    template <class E = Effect>
    E* Next() {
        return static_cast<E*>(NextToken());
    }

private:
    Token* FirstToken(const EffectSet* set);
    Token* NextToken();

    const EffectSet* set_ = nullptr;
    TokenPtrList::Node* next_ = nullptr;
};
