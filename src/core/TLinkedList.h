/*
 * Doubly linked list that keeps each element in its own node, allocated with nothrow new and
 * linked through next and prev, with the list holding head, tail and count. Copying walks the
 * source from its head and appends each value at the tail, so order is kept. The destructor
 * deletes every node through clear.
 */
#pragma once

#include "core/Types.h"

#include <new>

namespace ZORBEL
{
// Doubly linked list with one heap node per element. A node pointer serves as the iterator.
template <typename T> class TLinkedList
{
public:
    struct Node
    {
        T value;
        Node* next;
        Node* prev;
    };

    TLinkedList() = default;
    TLinkedList(const TLinkedList& other) { append(other); }
    ~TLinkedList() { clear(); }

    TLinkedList& operator=(const TLinkedList& other)
    {
        if (&other != this)
        {
            clear();
            append(other);
        }
        return *this;
    }

    u32 count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    Node* head() const { return m_head; }
    Node* tail() const { return m_tail; }

    // Links a new node after `after`, or after the tail when `after` is null. Null on allocation failure.
    Node* insertAfter(const T& value, Node* after)
    {
        Node* node = new (std::nothrow) Node{value, nullptr, nullptr};
        if (!node)
            return nullptr;
        // An empty list ignores `after`, and the node becomes both head and tail.
        if (!m_head)
        {
            m_head = node;
            m_tail = node;
        }
        else
        {
            // A null `after` stands for the tail, which is how pushBack appends.
            if (!after)
                after = m_tail;
            node->prev = after;
            node->next = after->next;
            if (after->next)
                after->next->prev = node;
            after->next = node;
            // For a list A,B with after = B, the result is A,B,N and N becomes the tail.
            if (after == m_tail)
                m_tail = node;
        }
        ++m_count;
        return node;
    }

    Node* pushBack(const T& value) { return insertAfter(value, nullptr); }

    // Unlinks and deletes the node (not what its value points to).
    void remove(Node* node)
    {
        if (!node || !m_head)
            return;
        if (node->prev)
            node->prev->next = node->next;
        if (node->next)
            node->next->prev = node->prev;
        // Removing the only node leaves head and tail null, since its next and prev are both null.
        if (node == m_head)
            m_head = node->next;
        if (node == m_tail)
            m_tail = node->prev;
        delete node;
        --m_count;
    }

    void clear()
    {
        Node* node = m_head;
        while (node)
        {
            // Next is read before delete frees the node.
            Node* next = node->next;
            delete node;
            node = next;
        }
        m_head = nullptr;
        m_tail = nullptr;
        m_count = 0;
    }

    Node* find(const T& value) const
    {
        for (Node* node = m_head; node; node = node->next)
        {
            // Returns the first match counting from the head, compared with T's operator==.
            if (node->value == value)
                return node;
        }
        return nullptr;
    }

private:
    void append(const TLinkedList& other)
    {
        for (Node* node = other.m_head; node; node = node->next)
            insertAfter(node->value, nullptr);
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    u32 m_count = 0;
};
} // namespace ZORBEL
