// User files: file definition blocks, memory accounting and transparent
// access to any byte range of a user file.
#include <algorithm>

#include "cards/acos/acos_card.h"

namespace pcsc1c {

namespace {

// Treats user files as plain byte ranges, whether the card stores them as binary files or as
// records, and reads, writes and sums up the definition blocks that describe them. Version 324 is
// the dividing line: from there on a file can be truly binary, below it the same request is mapped
// onto records. Reads and writes look up the file's block first, check the range against its size,
// then loop over chunks or records. The card's current selection is shared state, so a file is
// selected again after its block has been read. Every method but ReadSelectedBlock opens a
// transaction before touching the card.
constexpr std::uint32_t kMaxBinaryFileSize = 0xFFFF;

}  // namespace

// Expects the file definition file to be selected already, which lets a loop read many blocks
// after one selection. Only the first blockLength bytes of the response are parsed, because the
// parser tells the two block forms apart by length.
FileDefinition CPCSCCard_ACOS::ReadSelectedBlock(std::uint8_t index, std::uint8_t blockLength) {
  ReadRecord(index, blockLength);
  return ParseFileDefinitionBlock(std::span<const std::uint8_t>(Response()).first(blockLength));
}

FileDefinition CPCSCCard_ACOS::ReadFileDefinitionBlockEx(std::uint8_t index) {
  const OneTransaction transaction{*this};
  // The block length is settled before the selection, so nothing comes between selecting the file
  // and reading its record.
  const std::uint8_t blockLength = FileDefinitionBlockLength(GetVersion());
  SelectFile(kFileDefinitionFile);
  return ReadSelectedBlock(index, blockLength);
}

// Checks the definition against the card version before anything is written: ACOS2 has a record
// length limit, and versions below 324 accept no flags at all.
void CPCSCCard_ACOS::WriteFileDefinitionBlockEx(std::uint8_t index, const FileDefinition& file) {
  const OneTransaction transaction{*this};
  const std::uint32_t version = GetVersion();
  if (version == kAcos2Version && file.recordLength > MaximumRecordLength(version)) {
    Raise(CodedError::InvalidParameter);
  }
  if (version < kFirstBinaryVersion && file.flags != 0) Raise(CodedError::InvalidParameter);
  const std::uint8_t blockLength = FileDefinitionBlockLength(version);
  SelectFile(kFileDefinitionFile);
  WriteRecord(EncodeFileDefinitionBlock(file, blockLength), index);
}

// Returns the size the written definition describes. For a record layout that is record length
// times record count, which need not equal the requested size.
std::uint32_t CPCSCCard_ACOS::WriteBinaryFileDefinitionBlock(
    std::uint8_t index, std::uint16_t fileId, std::uint16_t size, std::uint8_t readAttribute,
    std::uint8_t writeAttribute, std::uint8_t flags) {
  const OneTransaction transaction{*this};
  FileDefinition file;
  if (GetVersion() >= kFirstBinaryVersion) {
    file.binarySize = size;
    file.flags = static_cast<std::uint8_t>(flags | kBinaryFileFlag);
  } else {
    // Below 324 the size is turned into a record length and count; a size with no such layout is
    // refused before any write.
    const auto layout = RecordLayoutOf(GetVersion(), size);
    if (!layout) Raise(CodedError::InvalidParameter);
    file = *layout;
    // Only bit 0x80 is dropped here. A flags value of 0x80 thus becomes 0 and passes, while 0x40
    // stays and is rejected by WriteFileDefinitionBlockEx.
    file.flags = static_cast<std::uint8_t>(flags & ~kBinaryFileFlag);
  }
  file.fileId = fileId;
  file.readAttribute = readAttribute;
  file.writeAttribute = writeAttribute;
  WriteFileDefinitionBlockEx(index, file);
  return file.Size();
}

void CPCSCCard_ACOS::ZeroFileDefinitionBlock(std::uint8_t index) {
  const OneTransaction transaction{*this};
  const std::uint8_t blockLength = FileDefinitionBlockLength(GetVersion());
  SelectFile(kFileDefinitionFile);
  WriteRecord(Bytes(blockLength, 0), index);
}

void CPCSCCard_ACOS::ZeroAllFileDefinitionBlocksFrom(std::uint8_t index) {
  const OneTransaction transaction{*this};
  const std::uint8_t fileCount = ReadPersonalizationOptions().fileCount;
  // A start index at or past the file count is not an error; the call returns with no block
  // written.
  if (index >= fileCount) return;
  const std::uint8_t blockLength = FileDefinitionBlockLength(GetVersion());
  SelectFile(kFileDefinitionFile);
  const Bytes zeros(blockLength, 0);
  for (unsigned k = index; k < fileCount; ++k) WriteRecord(zeros, static_cast<std::uint8_t>(k));
}

// Starts from the total and subtracts the allocated size of the files in block order. A card with
// no files reports everything as free without reading a block.
CPCSCCard_ACOS::MemorySpace CPCSCCard_ACOS::GetMemorySpace() {
  const OneTransaction transaction{*this};
  const std::uint32_t version = GetVersion();
  const PersonalizationOptions options = ReadPersonalizationOptions();
  MemorySpace space;
  space.total = TotalMemory(version, options.optionRegister, options.fileCount);
  space.free = space.total;
  if (options.fileCount == 0) return space;
  const std::uint8_t blockLength = FileDefinitionBlockLength(version);
  SelectFile(kFileDefinitionFile);
  for (unsigned k = 0; k < options.fileCount; ++k) {
    const std::uint32_t size =
        AllocatedSize(version, ReadSelectedBlock(static_cast<std::uint8_t>(k), blockLength).Size());
    // Comparing before subtracting keeps the unsigned value from wrapping. With 100 bytes free and
    // a file of 120, free becomes 0 and the remaining blocks are not read, as they could not
    // change the result.
    if (space.free <= size) {
      space.free = 0;
      break;
    }
    space.free -= size;
  }
  return space;
}

std::uint8_t CPCSCCard_ACOS::GetMaximumFileRecordsCount(std::uint8_t recordLength) {
  const OneTransaction transaction{*this};
  if (recordLength == 0) Raise(CodedError::InvalidParameter);
  return MaximumRecordCount(GetVersion(), GetMemorySpace().free, recordLength);
}

std::uint32_t CPCSCCard_ACOS::GetMaximumBinaryFileSize() {
  const OneTransaction transaction{*this};
  const std::uint32_t version = GetVersion();
  if (version < kFirstBinaryVersion) {
    const std::uint8_t length = MaximumRecordLength(version);
    // Both factors fit in a byte, so the product is at most 255 * 255 = 65025 bytes.
    return std::uint32_t{GetMaximumFileRecordsCount(length)} * length;
  }
  // The definition block holds a binary size in 16 bits, so more free memory than 65535 bytes
  // cannot go into one file.
  return std::min(GetMemorySpace().free, kMaxBinaryFileSize);
}

// Leaves the assembled bytes as the response, replacing those of the last card exchange. The range
// must lie wholly inside the file; a length of zero yields an empty response.
void CPCSCCard_ACOS::ReadBinaryFile(std::uint16_t fileId, std::uint32_t offset,
                                    std::uint32_t length) {
  const OneTransaction transaction{*this};
  const std::uint8_t index = SelectFile(fileId);
  // SelectFile gives the index of the file's definition block; 0xFF means there is none to take a
  // size from.
  if (index == 0xFF) Raise(CodedError::InvalidParameter);
  const FileDefinition file = ReadFileDefinitionBlockEx(index);
  // The sum is taken in 64 bits, since a large offset plus length could wrap in 32 and slip under
  // the file size.
  if (std::uint64_t{offset} + length > file.Size()) Raise(CodedError::InvalidParameter);
  // Reading the block left the file definition file selected, so without this the loops would read
  // from that one.
  SelectFile(fileId);
  Bytes result;
  result.reserve(length);
  std::uint32_t at = offset;
  std::uint32_t left = length;
  if (file.IsBinary()) {
    // 500 bytes from offset 100 are read as 240 at 100, 240 at 340 and 20 at 580. The range check
    // keeps offsets within the 16-bit file size, so the cast loses nothing.
    while (left > 0) {
      const std::uint32_t chunk = std::min(left, kBinaryChunk);
      ReadBinaryBlock(static_cast<std::uint16_t>(at), static_cast<std::uint8_t>(chunk));
      result.insert(result.end(), Response().begin(),
                    Response().begin() + static_cast<std::ptrdiff_t>(chunk));
      at += chunk;
      left -= chunk;
    }
  } else if (left > 0) {
    // With bytes left to read, the range check has proved the size non-zero, so the division is by
    // a non-zero length and the record number stays below the record count.
    const std::uint32_t recordLength = file.recordLength;
    // With records of 32 bytes, offset 70 and length 50, reading starts at record 2, position 6.
    // It takes 26 bytes there, then 24 from the start of record 3.
    std::uint32_t position = at % recordLength;
    auto record = static_cast<std::uint8_t>(at / recordLength);
    while (left > 0) {
      ReadRecord(record, static_cast<std::uint8_t>(recordLength));
      const std::uint32_t take = std::min(left, recordLength - position);
      const auto from = Response().begin() + static_cast<std::ptrdiff_t>(position);
      result.insert(result.end(), from, from + static_cast<std::ptrdiff_t>(take));
      left -= take;
      position = 0;
      ++record;
    }
  }
  SetResponse(std::move(result));
}

void CPCSCCard_ACOS::WriteBinaryFile(std::uint16_t fileId, std::span<const std::uint8_t> data,
                                     std::uint32_t offset) {
  const OneTransaction transaction{*this};
  // The size must fit 32 bits before the cast below, or a truncated length would pass the range
  // check.
  if (!FitsUint32(data.size())) Raise(CodedError::InvalidParameter);
  const auto length = static_cast<std::uint32_t>(data.size());
  const std::uint8_t index = SelectFile(fileId);
  if (index == 0xFF) Raise(CodedError::InvalidParameter);
  const FileDefinition file = ReadFileDefinitionBlockEx(index);
  if (std::uint64_t{offset} + length > file.Size()) Raise(CodedError::InvalidParameter);
  SelectFile(fileId);
  std::uint32_t at = offset;
  std::size_t from = 0;
  if (file.IsBinary()) {
    while (from < data.size()) {
      const std::uint32_t chunk = std::min(length - static_cast<std::uint32_t>(from), kBinaryChunk);
      WriteBinaryBlock(data.subspan(from, chunk), static_cast<std::uint16_t>(at));
      at += chunk;
      from += chunk;
    }
    return;
  }
  // An empty write may target a file of size zero, whose record length can be 0; returning here
  // avoids dividing by it.
  if (data.empty()) return;
  const std::uint32_t recordLength = file.recordLength;
  std::uint32_t position = at % recordLength;
  auto record = static_cast<std::uint8_t>(at / recordLength);
  while (from < data.size()) {
    // Takes what is left of the data or of the record, whichever is less, so a write never runs
    // into the next record.
    const std::uint32_t count =
        std::min(length - static_cast<std::uint32_t>(from), recordLength - position);
    const auto chunk = data.subspan(from, count);
    if (position == 0) {
      WriteRecord(chunk, record);
    } else {
      // The card writes records from their start: the bytes before the
      // range are written back as they were.
      ReadRecord(record, static_cast<std::uint8_t>(position));
      Bytes merged(Response().begin(), Response().begin() + static_cast<std::ptrdiff_t>(position));
      merged.insert(merged.end(), chunk.begin(), chunk.end());
      WriteRecord(merged, record);
    }
    from += count;
    position = 0;
    ++record;
  }
}

}  // namespace pcsc1c
