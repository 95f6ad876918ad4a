/*
 * Presents a vector of activities and one optional activity as a single random-access sequence.
 * The view holds pointers to both, and its iterators carry the same pointers and an index, so an
 * iterator may outlive the view it came from but not the data underneath. The open stretch takes
 * the index just past the history, and size() counts it only when it is there.
 */
#pragma once

#include "ledger/Activity.h"

#include <cstddef>
#include <iterator>
#include <optional>
#include <vector>

namespace horavel {

// The ledger's history followed by its open stretch, when there is one, read in place: nothing is copied, so it
// can be taken once a second over years of history. Valid until the ledger changes.
class Entries final {
public:
    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Activity;
        using difference_type = std::ptrdiff_t;
        using pointer = const Activity*;
        using reference = const Activity&;

        Iterator() = default;
        Iterator(const std::vector<Activity>* history, const Activity* current, std::size_t index)
            : m_history(history), m_current(current), m_index(index)
        {
        }

        reference operator*() const { return at(m_index); }
        pointer operator->() const { return &at(m_index); }
        reference operator[](difference_type n) const { return at(m_index + n); }
        Iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++m_index;
            return before;
        }
        Iterator& operator--()
        {
            --m_index;
            return *this;
        }
        Iterator operator--(int)
        {
            Iterator before = *this;
            --m_index;
            return before;
        }
        // A negative n works too: it wraps around in the unsigned addition and the sum comes out
        // right, so index 5 and n = -2 give 3.
        Iterator& operator+=(difference_type n)
        {
            m_index += n;
            return *this;
        }
        Iterator& operator-=(difference_type n)
        {
            m_index -= n;
            return *this;
        }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b)
        {
            // Both are made signed before subtracting, so 2 and 5 give -3 and not a huge unsigned
            // number.
            return difference_type(a.m_index) - difference_type(b.m_index);
        }
        // Compares positions only, so both iterators must come from views of the same ledger.
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_index == b.m_index; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.m_index <=> b.m_index; }

    private:
        // With three history entries, 0 to 2 read the vector and 3 the open stretch. Without an
        // open stretch, 3 is the end and would dereference null.
        const Activity& at(std::size_t i) const { return i < m_history->size() ? (*m_history)[i] : *m_current; }

        const std::vector<Activity>* m_history = nullptr;
        const Activity* m_current = nullptr;
        std::size_t m_index = 0;
    };

    // Keeps the addresses of both arguments, so neither may be a temporary that ends before the
    // view does.
    Entries(const std::vector<Activity>& history, const std::optional<Activity>& current)
        : m_history(&history), m_current(current ? &*current : nullptr)
    {
    }

    std::size_t size() const { return m_history->size() + (m_current ? 1 : 0); }
    bool empty() const { return size() == 0; }
    const Activity& operator[](std::size_t i) const { return i < m_history->size() ? (*m_history)[i] : *m_current; }
    // Needs a non-empty view: with no open stretch it falls to the vector's back(), which is
    // undefined on an empty vector.
    const Activity& back() const { return m_current ? *m_current : m_history->back(); }
    Iterator begin() const { return {m_history, m_current, 0}; }
    Iterator end() const { return {m_history, m_current, size()}; }

    const std::vector<Activity>& history() const { return *m_history; }
    const Activity* current() const { return m_current; }

private:
    const std::vector<Activity>* m_history;
    const Activity* m_current;
};

} // namespace horavel
