/*
 * Keeps token pointers in doubly linked lists whose nodes are carved from blocks and recycled
 * through a free list. Adding takes a node from the free list and removing puts it back, while the
 * tokens themselves are freed only by the methods that say they delete. TokenList and EffectSet
 * share one save and load routine but differ in ownership: before loading, the first merely drops
 * its pointers and the second deletes its effects. The iterators stay one node ahead of the token
 * they return.
 */
#include "world/token_list.h"

#include <string>

#include "platform/archive.h"
#include "platform/exceptions.h"
#include "world/serialize.h"
#include "world/token.h"

// ---------------------------------------------------------------- TokenPtrList

TokenPtrList::TokenPtrList(int blockSize) : blockSize_(blockSize > 0 ? blockSize : 10) {}

// The blocks free themselves through their unique_ptr; tokens still listed are left alone.
TokenPtrList::~TokenPtrList() = default;

void TokenPtrList::AddBlock(int size) {
    blocks_.push_back(std::make_unique<Node[]>(static_cast<size_t>(size)));
    Node* block = blocks_.back().get();
    // Threading from the last node to the first leaves block[0] at the front, so nodes are handed
    // out in address order.
    for (int i = size - 1; i >= 0; --i) {
        block[i].next = free_;
        free_ = &block[i];
    }
    capacity_ += size;
}

void TokenPtrList::ReserveNodes(int n) {
    // Capacity counts used and free nodes together: a list with capacity 10 asked for 25 gets one
    // block of 15.
    if (n > capacity_) AddBlock(n - capacity_);
}

TokenPtrList::Node* TokenPtrList::NewNode(Node* prev, Node* next, Token* token) {
    if (!free_) AddBlock(blockSize_);
    Node* node = free_;
    free_ = free_->next;
    node->prev = prev;
    node->next = next;
    node->data = token;
    ++count_;
    return node;
}

void TokenPtrList::FreeNode(Node* node) {
    // The link is overwritten here, so a caller must have read the node's neighbours beforehand.
    node->next = free_;
    node->prev = nullptr;
    node->data = nullptr;
    free_ = node;
    // Removing the last entry releases every block unless nodes are kept, so no Node pointer may
    // be used after that. RemoveNode therefore calls this as its final step.
    if (--count_ == 0 && !keepNodes_) RemoveAll();
}

TokenPtrList::Node* TokenPtrList::AddHead(Token* token) {
    // NewNode sets the new node's own links; what remains is to fix the old head, or the tail when
    // the list was empty.
    Node* node = NewNode(nullptr, head_, token);
    if (head_)
        head_->prev = node;
    else
        tail_ = node;
    head_ = node;
    return node;
}

TokenPtrList::Node* TokenPtrList::AddTail(Token* token) {
    Node* node = NewNode(tail_, nullptr, token);
    if (tail_)
        tail_->next = node;
    else
        head_ = node;
    tail_ = node;
    return node;
}

TokenPtrList::Node* TokenPtrList::FindNode(const Token* token, Node* start) const {
    // The search includes the start node itself, and a null start means the head.
    for (Node* node = start ? start : head_; node; node = node->next)
        if (node->data == token) return node;
    return nullptr;
}

void TokenPtrList::RemoveNode(Node* node) {
    // Accepting null lets FindNode's result be passed straight in, so removing a token that is not
    // listed does nothing.
    if (!node) return;
    if (node == head_)
        head_ = node->next;
    else
        node->prev->next = node->next;
    if (node == tail_)
        tail_ = node->prev;
    else
        node->next->prev = node->prev;
    FreeNode(node);
}

void TokenPtrList::RemoveAll() {
    // With nodes kept, each one moves to the free list and capacity stays as it was, so refilling
    // needs no allocation up to that size.
    if (keepNodes_) {
        while (head_) {
            Node* next = head_->next;
            head_->next = free_;
            head_->prev = nullptr;
            head_->data = nullptr;
            free_ = head_;
            head_ = next;
        }
        tail_ = nullptr;
        count_ = 0;
        return;
    }
    head_ = tail_ = free_ = nullptr;
    count_ = 0;
    // With the blocks gone, capacity must return to 0, or ReserveNodes would count nodes that no
    // longer exist.
    capacity_ = 0;
    blocks_.clear();
}

void ClearTokenPtrList(TokenPtrList& list) { list.RemoveAll(); }

// ---------------------------------------------------------------- TokenList

void TokenList::Remove(Token* token) { RemoveNode(FindNode(token)); }

Token* TokenList::NextAfter(const Token* token) const {
    const Node* node = token ? FindNode(token) : nullptr;
    // Null means the token is null, not listed or last. If it is listed twice, the first entry
    // decides.
    return node && node->next ? node->next->data : nullptr;
}

void TokenList::RemoveAndDelete(Token* token) {
    // The token is deleted even if it was not on this list.
    Remove(token);
    delete token;
}

void TokenList::DeleteAll() {
    while (Token* token = GetFirst()) {
        // Unlinking before the delete means the list holds no entry for a token while its
        // destructor runs. The head is fetched afresh each round, and a null entry ends the loop.
        RemoveNode(GetHeadNode());
        delete token;
    }
}

void TokenList::Serialize(CArchive& ar) { SerializeAs(ar, RUNTIME_CLASS(Token)); }

namespace {

// int32 count, then the objects. Loading checks the count, lets the caller
// empty the list its own way, then appends what it reads.
template <class Empty>
void SerializeTokens(CArchive& ar, TokenPtrList& list, const CRuntimeClass* elementClass, const char* what, bool owning,
                     Empty empty) {
    if (ar.IsStoring()) {
        ar << static_cast<int32_t>(list.GetCount());
        for (TokenPtrList::Node* node = list.GetHeadNode(); node; node = node->next) ar.WriteObject(node->data);
        return;
    }
    int32_t count = 0;
    ar >> count;
    if (count < 0 || static_cast<uint32_t>(count) > CArchive::kMaxCount)
        throw CArchiveException(CArchiveException::badIndex, ar.GetFile() ? ar.GetFile()->GetFilePath() : std::string(),
                                std::string(what) + " of " + std::to_string(count) + " entries");
    // The old contents go only after the count has passed, so a bad count throws with the list
    // still intact.
    empty();
    for (int32_t i = 0; i < count; ++i) {
        // An owning list takes only objects made by this read.
        auto* token = static_cast<Token*>(owning ? save::ReadOwned(ar, elementClass, what) : ar.ReadObject(elementClass));
        // A null entry owns nothing; held, it would stop the walk that frees the rest.
        if (owning && !token) continue;
        list.AddTail(token);
    }
}

}  // namespace

void TokenList::SerializeAs(CArchive& ar, const CRuntimeClass* elementClass) {
    // This list does not own its tokens, so emptying it before a load drops the pointers without
    // deleting anything.
    SerializeTokens(ar, *this, elementClass, "token list", false, [this] { RemoveAll(); });
}

void TokenList::Relink() {
    TokenIterator it;
    for (Token* token = it.First(this); token; token = it.Next()) token->Relink();
}

// ---------------------------------------------------------------- TokenIterator

Token* TokenIterator::First(const TokenPtrList* list) {
    list_ = list;
    next_ = list ? list->GetHeadNode() : nullptr;
    return Next();
}

Token* TokenIterator::Next() {
    if (!next_) return nullptr;
    Token* token = next_->data;
    // Stepping ahead before returning lets the caller remove the returned token during the walk;
    // removing the one after it would break the walk.
    next_ = next_->next;
    return token;
}

// ---------------------------------------------------------------- EffectSet

void EffectSet::RemoveToken(Token* effect) {
    // A null argument is stopped here because the search would otherwise match an entry holding
    // null.
    if (effect) RemoveNode(FindNode(effect));
}

void EffectSet::RemoveAndDeleteToken(Token* effect) {
    RemoveToken(effect);
    delete effect;
}

void EffectSet::DeleteAll() {
    while (Token* effect = TokenPtrList::GetFirst()) {
        RemoveNode(GetHeadNode());
        delete effect;
    }
}

void EffectSet::Serialize(CArchive& ar) {
    // The effect classes live with the effects; by name, so that this list
    // does not depend on them. Looked up once: every unit and item has a list.
    static const CRuntimeClass* const registered = CRuntimeClass::FromName("Effect");
    // If no class is registered under that name, entries are read as plain Token objects or their
    // subclasses.
    const CRuntimeClass* effectClass = registered ? registered : RUNTIME_CLASS(Token);
    SerializeTokens(ar, *this, effectClass, "effect list", true, [this] { DeleteAll(); });
}

// ---------------------------------------------------------------- EffectSetIterator

Token* EffectSetIterator::FirstToken(const EffectSet* set) {
    set_ = set;
    next_ = set ? set->GetHeadNode() : nullptr;
    return NextToken();
}

Token* EffectSetIterator::NextToken() {
    if (!next_) return nullptr;
    Token* effect = next_->data;
    next_ = next_->next;
    return effect;
}

int32_t IdTokenList::AddLoaded(Token* token) {
    Add(token);
    // The id is set after Add, so this value is the one that stands: file number 5 becomes 0x6005.
    token->id = token->fileNumber + Token::kScenarioIdBase;
    return token->id;
}

Token* IdTokenList::FindById(int32_t id) const {
    // Only the low 16 bits are compared, so a sign-extended id still matches: -1 finds the token
    // with id 65535.
    const int32_t wanted = id & 0xFFFF;
    TokenIterator it;
    for (Token* t = it.First(*this); t; t = it.Next())
        if ((t->id & 0xFFFF) == wanted) return t;
    return nullptr;
}
