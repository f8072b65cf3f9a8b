// [flash] and [[flash_stuck_bit]]: the octal-SPI flash on the controller's chip select 0, its
// contents and its faults.
#include <array>
#include <cstdio>
#include <optional>

#include "section.h"

#include "devices/ospi_controller.h"
#include "devices/ospi_flash.h"

namespace vb::scenario {

namespace {

constexpr size_t kBlock = OspiFlash::kSubsectorBytes;

// Bytes 0 to 4095: one byte for all of them, or the bytes from address 0 on (the rest erased).
std::vector<u8> block_bytes(const Value &V)
{
	std::vector<u8> Bytes(kBlock, 0xFF);
	if (!V.is_array()) {
		Bytes.assign(kBlock, static_cast<u8>(V.integer(0, 0xFF)));
		return Bytes;
	}
	const std::vector<u64> Given = V.integers(1, kBlock, 0, 0xFF);
	for (size_t i = 0; i < Given.size(); ++i) {
		Bytes[i] = static_cast<u8>(Given[i]);
	}
	return Bytes;
}

// Empty when Found is Expected, else how many bytes differ and the first of them.
std::string difference(const std::vector<u8> &Expected, const std::vector<u8> &Found)
{
	size_t Count = 0;
	size_t First = 0;
	for (size_t i = Expected.size(); i-- > 0;) {
		if (Found[i] != Expected[i]) {
			++Count;
			First = i;
		}
	}
	if (Count == 0) {
		return "";
	}
	char Text[160];
	std::snprintf(Text, sizeof Text, "%zu of the %zu bytes at 0x0 to 0x%zX differ, the first at 0x%zX: 0x%02X where 0x%02X is expected",
		      Count, Expected.size(), Expected.size() - 1, First, Found[First], Expected[First]);
	return Text;
}

} // namespace

void read_flash(const Table &T, Scenario &S)
{
	const auto Part = T.get("part");
	const auto Id = T.get("id");
	if (Part && Id) {
		Id->fail("give part or id, not both");
	}
	if (Part) {
		const u32 Jedec = static_cast<u32>(Part->integer(0, 0xFFFFFF));
		S.add_setup([Jedec](Board &B) { B.model<OspiController>().flash().set_part(Jedec); });
	}
	if (Id) {
		const std::vector<u64> Bytes = Id->integers(1, 8, 0, 0xFF);
		std::array<u8, 8> Bytes8{};
		for (size_t i = 0; i < Bytes.size(); ++i) {
			Bytes8[i] = static_cast<u8>(Bytes[i]);
		}
		S.add_setup([Bytes8](Board &B) { B.model<OspiController>().flash().set_id(Bytes8); });
	}
	if (auto V = T.get("contents")) {
		const std::vector<u8> Bytes = block_bytes(*V);
		S.add_setup([Bytes](Board &B) { B.model<OspiController>().flash().load(0, Bytes); });
	}
	if (auto V = T.get("expect_contents")) {
		// What bytes 0 to 4095 hold when the run ends: as given, or as at power-up.
		std::optional<std::vector<u8>> Given;
		if (V->is_string()) {
			static_cast<void>(V->choice({"unchanged"}));
		} else {
			Given = block_bytes(*V);
		}
		S.add_end_check([Given](Board &B) {
			const std::vector<u8> Expected = Given ? *Given : B.model<OspiController>().flash().contents(0, kBlock);
			return EndCheck{"flash.expect_contents",
					[Expected](Board &Ended) { return difference(Expected, Ended.model<OspiController>().flash().contents(0, kBlock)); }};
		});
	}
	read_bool_keys<OspiFlash>(T, S, [](Board &B) -> OspiFlash & { return B.model<OspiController>().flash(); },
				  {{"never_ready", &OspiFlash::set_never_ready},
				   {"write_enable_never_sets", &OspiFlash::set_wel_never_sets},
				   {"erase_fails_silently", &OspiFlash::set_erase_fails_silently},
				   {"program_fails_silently", &OspiFlash::set_program_fails_silently}});
	if (auto V = T.get("config_readback")) {
		const u8 Byte = static_cast<u8>(V->integer(0, 0xFF));
		S.add_setup([Byte](Board &B) { B.model<OspiController>().flash().set_config_readback(Byte); });
	}
	if (auto V = T.get("program_time")) {
		const u64 Ticks = V->positive_time();
		S.add_setup([Ticks](Board &B) { B.model<OspiController>().flash().set_program_time(Ticks); });
	}
	if (auto V = T.get("erase_time")) {
		const u64 Ticks = V->positive_time();
		S.add_setup([Ticks](Board &B) { B.model<OspiController>().flash().set_erase_time(Ticks); });
	}
}

void read_flash_stuck_bits(const std::vector<Table> &Entries, Scenario &S)
{
	for (const Table &T : Entries) {
		const u64 Addr = T.need("address").integer(0, 0xFFFFFFFF);
		const unsigned Bit = static_cast<unsigned>(T.need("bit").integer(0, 7));
		const bool One = T.need("stuck_at").integer(0, 1) == 1;
		S.add_setup([Addr, Bit, One](Board &B) { B.model<OspiController>().flash().stick_bit(Addr, Bit, One); });
	}
}

} // namespace vb::scenario
