/*
 * Holds one draw function, either injected or built on a seeded Mersenne Twister, and makes both
 * single picks and whole permutations from it.
 */
#include "play_random.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>

namespace ondrel::services {

namespace {

PlayRandom::IndexDraw platformSeeded()
{
    // Shared because std::function copies its callable: copies advance one generator instead of
    // repeating each other's sequence.
    auto generator = std::make_shared<std::mt19937>(std::random_device{}());
    return [generator](int n) { return std::uniform_int_distribution<int>(0, n - 1)(*generator); };
}

} // namespace

PlayRandom::PlayRandom(IndexDraw draw) : m_draw(draw ? std::move(draw) : platformSeeded()) {}

int PlayRandom::index(int n) { return m_draw(n); }

std::vector<int> PlayRandom::order(int n, std::optional<int> first)
{
    std::vector<int> order(std::max(n, 0));
    std::iota(order.begin(), order.end(), 0);
    // For n = 4 this draws from 4, 3, then 2 positions; the clamp keeps an injected draw inside
    // the vector.
    for (int i = n - 1; i > 0; --i)
        std::swap(order[i], order[std::clamp(m_draw(i + 1), 0, i)]);
    if (first && *first >= 0 && *first < n)
        std::iter_swap(order.begin(), std::find(order.begin(), order.end(), *first));
    return order;
}

} // namespace ondrel::services
