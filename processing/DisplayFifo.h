#pragma once

#include <array>
#include <atomic>

/** A lock-free ring of 16384 floats carrying mono samples from the audio thread to one display
    thread.

    At most 16383 samples are held (one slot always stays free). A full FIFO drops new samples, so
    a slow or absent reader never blocks the writer.

    Threading: exactly one producer calls push and exactly one consumer calls getNumReady and pop.
    Each side writes only its own index; a sample is published by the index store that follows
    its write. Nothing allocates after construction and nothing waits.
*/
class DisplayFifo
{
public:
    DisplayFifo() = default;

    /** Producer: stores one sample, or drops it when the FIFO is full. */
    void push (float sample) noexcept;

    /** Consumer: number of samples ready to read. */
    int getNumReady() const noexcept;

    /** Consumer: copies up to count samples in push order into destination and frees their slots. */
    void pop (float* destination, int count) noexcept;

    static constexpr int getCapacity() noexcept     { return bufferSize - 1; }

private:
    static constexpr int bufferSize = 16384;

    std::atomic<int> readIndex { 0 };
    std::atomic<int> writeIndex { 0 };
    std::array<float, bufferSize> storage {};
};
