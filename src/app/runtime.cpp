// The shipped setup's answers to the C++ runtime's rare failure paths. The
// library's own versions print the failure through a demangler and a full
// printf implementation, build text exceptions through a second string type
// and throw them through an unwinder and a threads library: together half
// the executable, for paths that end the process or mean that memory ran
// out. Linked into the setup executables only; the tests keep the
// library's versions.
#include <bits/functexcept.h>
#include <cstdlib>
#include <new>

namespace __gnu_cxx
{
// An exception that nothing caught ends the process, as it would anyway.
void __verbose_terminate_handler()
{
    std::abort();
}
}

namespace std
{
// The setup's code is built without exceptions: nothing could catch one,
// and running out of memory ends the process as an uncaught one would.
void __throw_bad_alloc()
{
    std::abort();
}

void __throw_bad_array_new_length()
{
    std::abort();
}

// A string asked to grow past its limit is out of memory for the setup.
void __throw_length_error(const char*)
{
    std::abort();
}

// Only a fault in the setup's own code reaches these.
void __throw_logic_error(const char*)
{
    std::abort();
}

void __throw_out_of_range_fmt(const char*, ...)
{
    std::abort();
}
}

// The library's operators throw, and its nothrow ones catch: either links
// the unwinder. These take from the same heap and end the process where
// the library would throw; the nothrow ones return null, as they must.
void* operator new(std::size_t cb)
{
    void* pv = std::malloc(cb ? cb : 1);
    if (!pv)
    {
        std::abort();
    }
    return pv;
}

void* operator new[](std::size_t cb)
{
    return operator new(cb);
}

void* operator new(std::size_t cb, const std::nothrow_t&) noexcept
{
    return std::malloc(cb ? cb : 1);
}

void* operator new[](std::size_t cb, const std::nothrow_t&) noexcept
{
    return std::malloc(cb ? cb : 1);
}

void operator delete(void* pv) noexcept
{
    std::free(pv);
}

void operator delete[](void* pv) noexcept
{
    std::free(pv);
}

void operator delete(void* pv, std::size_t) noexcept
{
    std::free(pv);
}

void operator delete[](void* pv, std::size_t) noexcept
{
    std::free(pv);
}

void operator delete(void* pv, const std::nothrow_t&) noexcept
{
    std::free(pv);
}

void operator delete[](void* pv, const std::nothrow_t&) noexcept
{
    std::free(pv);
}
