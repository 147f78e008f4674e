#include "core/longWork.h"

LongWorkRunner& longWorkRunner()
{
    static LongWorkRunner runner;
    return runner;
}

statusT runLongWork(const std::function<statusT()>& work)
{
    if (const LongWorkRunner& r = longWorkRunner())
        return r(work);
    return work();
}
