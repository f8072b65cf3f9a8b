// The exception handler table and the calls the exception entry code makes into it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hal_exception.h"
#include "support/expect_seams.h"
#include "vectors.h"

namespace {

TEST(ExceptionTable, InitialContents)
{
	const QExc_VectorTableEntry Want[] = {
		{Hal_ExceptionNullHandler, nullptr}, {Hal_SyncErrorHandler, nullptr}, {Hal_ExceptionNullHandler, nullptr},
		{Hal_ExceptionNullHandler, nullptr}, {Hal_SErrorHandler, nullptr},    {nullptr, nullptr},
	};
	static_assert(sizeof Want / sizeof Want[0] == HAL_EXCEPTION_ID_LAST + 1);
	for (u32 Id = 0; Id <= HAL_EXCEPTION_ID_LAST; ++Id) {
		EXPECT_EQ(QExc_VectorTable[Id].Handler, Want[Id].Handler) << "entry " << Id;
		EXPECT_EQ(QExc_VectorTable[Id].Data, Want[Id].Data) << "entry " << Id;
	}
}

// Each entry point calls its own entry's handler with that entry's data.
TEST(ExceptionTable, EachEntryPointCallsItsEntryWithItsData)
{
	static std::vector<void *> Calls;
	static char Tags[HAL_EXCEPTION_ID_LAST + 1];
	QExc_VectorTableEntry Saved[HAL_EXCEPTION_ID_LAST + 1];
	for (u32 Id = 0; Id <= HAL_EXCEPTION_ID_LAST; ++Id) {
		Saved[Id] = QExc_VectorTable[Id];
		QExc_VectorTable[Id] = {[](void *Data) { Calls.push_back(Data); }, &Tags[Id]};
	}
	Calls.clear();
	SynchronousInterrupt();
	IRQInterrupt();
	FIQInterrupt();
	SErrorInterrupt();
	for (u32 Id = 0; Id <= HAL_EXCEPTION_ID_LAST; ++Id) {
		QExc_VectorTable[Id] = Saved[Id];
	}
	const std::vector<void *> Want = {&Tags[HAL_EXCEPTION_ID_SYNC_INT], &Tags[HAL_EXCEPTION_ID_IRQ_INT],
					  &Tags[HAL_EXCEPTION_ID_FIQ_INT], &Tags[HAL_EXCEPTION_ID_SERROR_ABORT_INT]};
	EXPECT_EQ(Calls, Want);
}

// With the initial table, every exception parks the core for good, saying which kind it was.
TEST(ExceptionTable, DefaultHandlersNeverReturn)
{
	const struct {
		void (*entry)(void);
		const char *why;
	} Cases[] = {
		{SynchronousInterrupt, "synchronous exception"},
		{IRQInterrupt, "unexpected interrupt"},
		{FIQInterrupt, "unexpected interrupt"},
		{SErrorInterrupt, "SError"},
	};
	for (const auto &C : Cases) {
		qt::ExpectSeams Bus;
		EXPECT_FALSE(Bus.run(C.entry)) << C.why << ": the handler returned";
		ASSERT_TRUE(Bus.parked().has_value()) << C.why;
		EXPECT_EQ(Bus.parked()->why, C.why);
		EXPECT_NE(Bus.parked()->file.find("hal_exception.cpp"), std::string::npos);
	}
}

} // namespace
