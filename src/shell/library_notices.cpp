// The notices of the libraries the runtime uses (message 100000), each with
// the text its licence asks to be reproduced.
#include "shell/library_notices.h"

#include <string>

#include "shell/shell_texts.h"

namespace {

// The zlib licence, also SDL2's.
const char kZlibTerms[] =
    "This software is provided 'as-is', without any express or implied warranty. In no event will the "
    "authors be held liable for any damages arising from the use of this software.\n"
    "\n"
    "Permission is granted to anyone to use this software for any purpose, including commercial "
    "applications, and to alter it and redistribute it freely, subject to the following restrictions:\n"
    "\n"
    "1. The origin of this software must not be misrepresented; you must not claim that you wrote the "
    "original software. If you use this software in a product, an acknowledgment in the product "
    "documentation would be appreciated but is not required.\n"
    "2. Altered source versions must be plainly marked as such, and must not be misrepresented as being "
    "the original software.\n"
    "3. This notice may not be removed or altered from any source distribution.\n";

const char kZlibHeading[] =
    "zlib\n"
    "(C) 1995-2022 Jean-loup Gailly and Mark Adler\n"
    "\n";

const char kLibpngNotice[] =
    "libpng\n"
    "PNG Reference Library License version 2\n"
    "Copyright (c) 1995-2022 The PNG Reference Library Authors.\n"
    "Copyright (c) 2018-2022 Cosmin Truta.\n"
    "Copyright (c) 2000-2002, 2004, 2006-2018 Glenn Randers-Pehrson.\n"
    "Copyright (c) 1996-1997 Andreas Dilger.\n"
    "Copyright (c) 1995-1996 Guy Eric Schalnat, Group 42, Inc.\n"
    "\n"
    "The software is supplied \"as is\", without warranty of any kind, express or implied, including, "
    "without limitation, the warranties of merchantability, fitness for a particular purpose, title, and "
    "non-infringement. In no event shall the Copyright owners, or anyone distributing the software, be "
    "liable for any damages or other liability, whether in contract, tort or otherwise, arising from, out "
    "of, or in connection with the software, or the use or other dealings in the software, even if advised "
    "of the possibility of such damage.\n"
    "\n"
    "Permission is hereby granted to use, copy, modify, and distribute this software, or portions hereof, "
    "for any purpose, without fee, subject to the following restrictions:\n"
    "\n"
    "1. The origin of this software must not be misrepresented; you must not claim that you wrote the "
    "original software. If you use this software in a product, an acknowledgment in the product "
    "documentation would be appreciated, but is not required.\n"
    "2. Altered source versions must be plainly marked as such, and must not be misrepresented as being "
    "the original software.\n"
    "3. This Copyright notice may not be removed or altered from any source or altered source "
    "distribution.\n";

// The first two conditions of the BSD licences (Snappy and libwebp mark
// them with "*", the Xiph.org libraries and libjpeg-turbo with "-").
std::string BsdConditions(const char* mark)
{
    return std::string(
               "Redistribution and use in source and binary forms, with or without modification, are permitted "
               "provided that the following conditions are met:\n\n") +
           mark +
           " Redistributions of source code must retain the above copyright notice, this list of conditions and "
           "the following disclaimer.\n" +
           mark +
           " Redistributions in binary form must reproduce the above copyright notice, this list of conditions "
           "and the following disclaimer in the documentation and/or other materials provided with the "
           "distribution.\n";
}

const char kSnappyHeading[] =
    "Snappy\n"
    "Copyright 2011, Google Inc.\n"
    "All rights reserved.\n"
    "\n";

const char kSnappyTerms[] =
    "* Neither the name of Google Inc. nor the names of its contributors may be used to endorse or promote "
    "products derived from this software without specific prior written permission.\n"
    "\n"
    "THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS \"AS IS\" AND ANY EXPRESS OR "
    "IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND "
    "FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT OWNER OR CONTRIBUTORS "
    "BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES "
    "(INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR "
    "PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, "
    "STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF "
    "THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.\n";

// The rest of the Xiph.org Foundation's licence of libvorbis and libtheora
// (libogg's differs only in writing "Xiph.Org").
const char kXiphTerms[] =
    "- Neither the name of the Xiph.org Foundation nor the names of its contributors may be used to "
    "endorse or promote products derived from this software without specific prior written permission.\n"
    "\n"
    "THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS ``AS IS'' AND ANY EXPRESS OR "
    "IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND "
    "FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE FOUNDATION OR CONTRIBUTORS BE "
    "LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, "
    "BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR "
    "BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, STRICT "
    "LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF THIS "
    "SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.\n";

const char kOggVorbisHeading[] =
    "Ogg Vorbis (libogg, libvorbis, libvorbisfile)\n"
    "Copyright (c) 2002-2020, Xiph.org Foundation\n"
    "libogg: Copyright (c) 1994-2020, the Xiph.Org Foundation, under the same terms\n"
    "\n";

const char kTheoraHeading[] =
    "libtheora\n"
    "Copyright (c) 1992-2004, Xiph.org Foundation\n"
    "\n";

const char kLibjpegTurboHeading[] =
    "libjpeg-turbo\n"
    "This software is based in part on the work of the Independent JPEG Group.\n"
    "Copyright (C) 1991-2020, Thomas G. Lane, Guido Vollbeding.\n"
    "Copyright (C) 2009-2023, D. R. Commander.\n"
    "\n";

const char kLibjpegTurboTerms[] =
    "- Neither the name of the libjpeg-turbo Project nor the names of its contributors may be used to "
    "endorse or promote products derived from this software without specific prior written permission.\n"
    "\n"
    "THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS \"AS IS\", AND ANY EXPRESS OR "
    "IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND "
    "FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT HOLDERS OR "
    "CONTRIBUTORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL "
    "DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, "
    "DATA, OR PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN "
    "CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE "
    "USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.\n"
    "\n"
    "Parts of libjpeg-turbo (its SIMD code) are under the zlib licence.\n";

const char kLibwebpHeading[] =
    "libwebp\n"
    "Copyright (C) 2010, Google Inc. All rights reserved.\n"
    "\n";

const char kLibwebpTerms[] =
    "* Neither the name of Google nor the names of its contributors may be used to endorse or promote "
    "products derived from this software without specific prior written permission.\n"
    "\n"
    "THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS \"AS IS\" AND ANY EXPRESS OR "
    "IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND "
    "FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT HOLDER OR "
    "CONTRIBUTORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL "
    "DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, "
    "DATA, OR PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN "
    "CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE "
    "USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.\n";

// The FreeType licence asks for its credit line and for the statement that
// the software is based in part on the FreeType Team's work.
const char kFreetypeNotice[] =
    "FreeType\n"
    "Portions of this software are copyright (C) 2022 The FreeType Project (www.freetype.org). All rights "
    "reserved.\n"
    "This software is based in part on the work of the FreeType Team. FreeType is used under the FreeType "
    "License (FTL).\n";

const char kSdlHeading[] =
    "SDL2 (Simple DirectMedia Layer)\n"
    "Copyright (C) 1997-2023 Sam Lantinga <slouken@libsdl.org>\n"
    "\n";

// GStreamer is loaded as shared libraries, which may be replaced.
const char kGstreamerNotice[] =
    "GStreamer\n"
    "Copyright (C) 1999-2000 Erik Walthinsen and the GStreamer contributors\n"
    "\n"
    "GStreamer is free software; you can redistribute it and/or modify it under the terms of the GNU "
    "Lesser General Public License as published by the Free Software Foundation; either version 2 of the "
    "License, or (at your option) any later version.\n"
    "\n"
    "GStreamer is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; without even "
    "the implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See the GNU Lesser General "
    "Public License for more details.\n"
    "\n"
    "This program uses the GStreamer libraries installed on the system, unchanged, as shared libraries. "
    "Their source is at https://gstreamer.freedesktop.org/, and the complete text of the GNU Lesser "
    "General Public License is at https://www.gnu.org/licenses/ (on Debian systems in "
    "/usr/share/common-licenses/LGPL).\n";

}  // namespace

const char* LibraryNoticeText()
{
    // One notice after the other, a blank line between them.
    static const std::string text = [] {
        const std::string notices[] = {
            std::string(kZlibHeading) + kZlibTerms,
            kLibpngNotice,
            std::string(kSnappyHeading) + BsdConditions("*") + kSnappyTerms,
            std::string(kOggVorbisHeading) + BsdConditions("-") + kXiphTerms,
            std::string(kLibjpegTurboHeading) + BsdConditions("-") + kLibjpegTurboTerms,
            std::string(kLibwebpHeading) + BsdConditions("*") + kLibwebpTerms,
            std::string(kTheoraHeading) + BsdConditions("-") + kXiphTerms,
            kFreetypeNotice,
            std::string(kSdlHeading) + kZlibTerms,
            kGstreamerNotice,
        };
        std::string all = std::string(kLicenseHeading) + "\n";
        for (const std::string& notice : notices) all += "\n" + notice;
        return all;
    }();
    return text.c_str();
}
