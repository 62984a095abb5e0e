#include "sequence/sequence_writer.h"

#include "codecs/image_sequence.h"
#include "codecs/sequence_mask.h"
#include "include/safe_math.h"

std::vector<uint8_t> WriteImageSequence(const SequenceContents& contents)
{
    const uint32_t n = static_cast<uint32_t>(contents.mFrames.size());
    std::vector<uint8_t> out(kSequenceHeaderBytes + 12 * static_cast<size_t>(n), 0);
    WriteLe32(out.data() + 8, n);
    WriteLe32(out.data() + 12, static_cast<uint32_t>(contents.mAlphaFlag));
    for (int32_t i = 0; i < 3; ++i) WriteLe32(out.data() + 16 + 4 * i, static_cast<uint32_t>(contents.mInfo[i]));
    for (uint32_t i = 0; i < n; ++i) {
        const SequenceFrame& f = contents.mFrames[i];
        WriteLe32(out.data() + kSequenceHeaderBytes + 4 * i, static_cast<uint32_t>(out.size()));
        WriteLe32(out.data() + kSequenceHeaderBytes + 4 * (n + i), static_cast<uint32_t>(f.mColour.size()));
        WriteLe32(out.data() + kSequenceHeaderBytes + 4 * (2 * n + i), static_cast<uint32_t>(f.mAlpha.size()));
        for (const std::vector<uint8_t>* stream : {&f.mColour, &f.mAlpha}) {
            const size_t at = out.size();
            out.insert(out.end(), stream->begin(), stream->end());
            MaskSequenceStream(out.data() + at, static_cast<uint32_t>(stream->size()));
        }
    }
    return out;
}

std::vector<uint8_t> EncodeImageSequence(const std::vector<RgbaImage>& frames, int32_t alphaFlag, const int32_t info[3],
                                         int32_t quality)
{
    SequenceContents contents;
    contents.mAlphaFlag = alphaFlag;
    for (int32_t i = 0; i < 3; ++i) contents.mInfo[i] = info[i];
    JpegOptions colour;
    colour.mQuality = quality;
    JpegOptions grey = colour;
    grey.mGrey = true;
    grey.mSampling = 1;
    for (const RgbaImage& image : frames) {
        SequenceFrame f;
        f.mColour = WriteJpeg(image, colour);
        if (alphaFlag != 0) {
            // The grey writer takes the green byte: put the alpha there.
            RgbaImage alpha = image;
            for (uint32_t& p : alpha.mPixels) p = (p >> 24) << 8;
            f.mAlpha = WriteJpeg(alpha, grey);
        }
        contents.mFrames.push_back(std::move(f));
    }
    return WriteImageSequence(contents);
}
