// The GPIO driver: the configuration table, initialisation, the single register access of each
// channel operation and the argument checks that stop the core.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "qgpio.h"
#include "support/expect_seams.h"

namespace {

constexpr u64 kFirstBase = 0xA4010000;

TEST(GpioInitialize, EveryBoardBlockInitialisesWithoutTouchingARegister)
{
	qt::ExpectSeams Bus; // no access expected
	for (u16 Id = 0; Id < 21; ++Id) {
		QGpio Gpio{};
		int Status = -1;
		EXPECT_TRUE(Bus.run([&] { Status = QGpio_Initialize(&Gpio, Id); }));
		EXPECT_EQ(Status, QST_SUCCESS) << "device " << Id;
		EXPECT_EQ(Gpio.IsReady, HAL_COMPONENT_IS_READY);
		EXPECT_EQ(Gpio.BaseAddress, kFirstBase + Id * 0x10000ULL);
		EXPECT_EQ(Gpio.IsDual, 0);
		EXPECT_EQ(Gpio.InterruptPresent, 0);
		ASSERT_NE(QGpio_LookupConfig(Id), nullptr);
		EXPECT_EQ(QGpio_LookupConfig(Id)->DeviceId, Id);
	}
}

TEST(GpioInitialize, UnknownDeviceIsNotFoundAndMarksTheInstanceNotReady)
{
	qt::ExpectSeams Bus;
	for (const u16 Id : {u16{21}, u16{22}, u16{0x100}, u16{0xFFFF}}) {
		QGpio Gpio{0xA4130000, HAL_COMPONENT_IS_READY, 0, 0};
		int Status = -1;
		EXPECT_TRUE(Bus.run([&] { Status = QGpio_Initialize(&Gpio, Id); }));
		EXPECT_EQ(Status, QST_DEVICE_NOT_FOUND) << "device " << Id;
		EXPECT_EQ(Gpio.IsReady, 0U);
		EXPECT_EQ(QGpio_LookupConfig(Id), nullptr);
	}
}

TEST(GpioCfgInitialize, TheCallersAddressIsTheOneInUse)
{
	qt::ExpectSeams Bus;
	QGpio Gpio{};
	const QGpio_Config Dual{7, 0xA4080000, 1, 1};
	EXPECT_TRUE(Bus.run([&] { EXPECT_EQ(QGpio_CfgInitialize(&Gpio, &Dual, 0xA4150000), QST_SUCCESS); }));
	EXPECT_EQ(Gpio.BaseAddress, 0xA4150000U);
	EXPECT_EQ(Gpio.IsReady, HAL_COMPONENT_IS_READY);
	EXPECT_EQ(Gpio.InterruptPresent, 1);
	EXPECT_EQ(Gpio.IsDual, 1);
	Bus.write(0xA4150000, 0x5);
	EXPECT_TRUE(Bus.run([&] { QGpio_DiscreteWrite(&Gpio, 1, 0x5); }));
}

enum class Op { Direction, Read, Write };

void call(Op Which, QGpio *Gpio, u32 Channel, u32 Value)
{
	switch (Which) {
	case Op::Direction: QGpio_SetDataDirection(Gpio, Channel, Value); break;
	case Op::Read: EXPECT_EQ(QGpio_DiscreteRead(Gpio, Channel), Value); break;
	case Op::Write: QGpio_DiscreteWrite(Gpio, Channel, Value); break;
	}
}

struct ChannelCase {
	const char *name;
	Op op;
	bool dual;
	u32 channel;
	u64 offset; // of the one register accessed
};

void PrintTo(const ChannelCase &C, std::ostream *Os) { *Os << C.name; }

class GpioChannel : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(GpioChannel, IsExactlyOneAccessOfTheChannelsRegister)
{
	const ChannelCase &C = GetParam();
	const QGpio_Config Row{18, 0xA4130000, 0, C.dual ? 1 : 0};
	QGpio Gpio{};
	qt::ExpectSeams Bus;
	ASSERT_TRUE(Bus.run([&] { (void)QGpio_CfgInitialize(&Gpio, &Row, Row.BaseAddress); }));
	if (C.op == Op::Read) {
		Bus.read(Row.BaseAddress + C.offset, 0xA5A5A5A5);
	} else {
		Bus.write(Row.BaseAddress + C.offset, 0xA5A5A5A5);
	}
	EXPECT_TRUE(Bus.run([&] { call(C.op, &Gpio, C.channel, 0xA5A5A5A5); }));
}

INSTANTIATE_TEST_SUITE_P(
	Operations, GpioChannel,
	::testing::Values(ChannelCase{"direction_1", Op::Direction, false, 1, 0x4},
			  ChannelCase{"read_1", Op::Read, false, 1, 0x0},
			  ChannelCase{"write_1", Op::Write, false, 1, 0x0},
			  ChannelCase{"direction_2_dual", Op::Direction, true, 2, 0xC},
			  ChannelCase{"read_2_dual", Op::Read, true, 2, 0x8},
			  ChannelCase{"write_2_dual", Op::Write, true, 2, 0x8}),
	[](const auto &Info) { return std::string(Info.param.name); });

enum class Misuse { NoInstance, NotReady, Channel0, Channel2OnSingle, Channel3OnDual, NotReadyAndChannel3 };

struct MisuseCase {
	const char *name;
	Misuse misuse;
};

void PrintTo(const MisuseCase &C, std::ostream *Os) { *Os << C.name; }

class GpioMisuse : public ::testing::TestWithParam<std::tuple<Op, MisuseCase>> {};

// Where the core parked for one operation and one misuse; no register is touched.
qt::ExpectSeams::Parked park(Op Which, Misuse How)
{
	QGpio Gpio{0xA4130000, HAL_COMPONENT_IS_READY, 0, 0};
	QGpio *Instance = &Gpio;
	u32 Channel = 1;
	switch (How) {
	case Misuse::NoInstance: Instance = nullptr; break;
	case Misuse::NotReady: Gpio.IsReady = 0; break;
	case Misuse::Channel0: Channel = 0; break;
	case Misuse::Channel2OnSingle: Channel = 2; break;
	case Misuse::Channel3OnDual: Gpio.IsDual = 1; Channel = 3; break;
	case Misuse::NotReadyAndChannel3: Gpio.IsReady = 0x11111110; Channel = 3; break;
	}
	qt::ExpectSeams Bus;
	EXPECT_FALSE(Bus.run([&] { call(Which, Instance, Channel, 0); }));
	EXPECT_TRUE(Bus.parked().has_value());
	return Bus.parked().value_or(qt::ExpectSeams::Parked{});
}

TEST_P(GpioMisuse, StopsTheCoreInTheDriversCheck)
{
	const auto [Which, Case] = GetParam();
	const auto Parked = park(Which, Case.misuse);
	EXPECT_EQ(Parked.why, "assert");
	EXPECT_TRUE(Parked.file.ends_with("libsrc/gpio/qgpio.cpp")) << Parked.file;
	// The checks run in order: the instance, then its readiness, then the channel.
	if (Case.misuse == Misuse::NotReadyAndChannel3) {
		EXPECT_EQ(Parked.line, park(Which, Misuse::NotReady).line);
	}
	if (Case.misuse == Misuse::Channel3OnDual) {
		EXPECT_EQ(Parked.line, park(Which, Misuse::Channel0).line);
		EXPECT_NE(Parked.line, park(Which, Misuse::NotReady).line);
	}
}

std::string misuse_name(const ::testing::TestParamInfo<std::tuple<Op, MisuseCase>> &Info)
{
	static const char *const Ops[] = {"direction", "read", "write"};
	return std::string(Ops[static_cast<int>(std::get<0>(Info.param))]) + "_" + std::get<1>(Info.param).name;
}

INSTANTIATE_TEST_SUITE_P(
	Checks, GpioMisuse,
	::testing::Combine(::testing::Values(Op::Direction, Op::Read, Op::Write),
			   ::testing::Values(MisuseCase{"no_instance", Misuse::NoInstance},
					     MisuseCase{"not_ready", Misuse::NotReady},
					     MisuseCase{"channel_0", Misuse::Channel0},
					     MisuseCase{"channel_2_on_single", Misuse::Channel2OnSingle},
					     MisuseCase{"channel_3_on_dual", Misuse::Channel3OnDual},
					     MisuseCase{"not_ready_and_channel_3", Misuse::NotReadyAndChannel3})),
	misuse_name);

TEST(GpioMisuse, InitialisationWithoutAnInstanceStopsTheCore)
{
	const std::function<void()> Calls[] = {
		[] { (void)QGpio_Initialize(nullptr, 18); },
		[] { (void)QGpio_CfgInitialize(nullptr, QGpio_LookupConfig(18), 0xA4130000); },
	};
	for (const auto &Call : Calls) {
		qt::ExpectSeams Bus;
		EXPECT_FALSE(Bus.run(Call));
		ASSERT_TRUE(Bus.parked().has_value());
		EXPECT_TRUE(Bus.parked()->file.ends_with(".cpp")) << Bus.parked()->file;
		EXPECT_NE(Bus.parked()->file.find("libsrc/gpio/"), std::string::npos) << Bus.parked()->file;
	}
}

} // namespace
