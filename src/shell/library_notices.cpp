// The notices of the libraries the runtime uses (message 100000), each with
// the text its licence asks to be reproduced.
#include "shell/library_notices.h"

#include <string>
#include <vector>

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

// Only the heading is kept here, because the terms in kZlibTerms also serve SDL2. Notices() joins
// the two with nothing between them, so the empty line at the end is what sets the terms off as a
// new paragraph.
const char kZlibHeading[] =
    "zlib\n"
    "(C) 1995-2022 Jean-loup Gailly and Mark Adler\n"
    "\n";

// A complete notice, used as it stands. Its three restrictions read much like those in kZlibTerms,
// but the wording differs (the third speaks of "any source or altered source distribution"), so it
// cannot be put together from that text.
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
    // The first literal is wrapped in std::string so that every following + joins text; two plain
    // character pointers cannot be added. Each condition's text starts with a blank, so the mark
    // "*" gives "* Redistributions of source code". The result ends right after the second
    // condition with a single newline, and the caller's terms continue the list with the third
    // one. That third condition has its mark written in its own text, so the mark passed here must
    // be the same.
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

// Stands before BsdConditions("*"), whose first sentence opens the licence, so the heading brings
// its own empty line at the end.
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

// Continues the list begun by BsdConditions("-") and then adds a paragraph on the SIMD code. That
// paragraph only names the zlib licence; the full wording reaches the reader through the zlib and
// SDL2 entries, so at least one of them must remain in the list for the reference to be of use.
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

// Begins with "*" to match the mark that Notices() passes to BsdConditions for this library. The
// name clause and the liability sentence are this library's own wording, so the text is kept whole
// and not shared with Snappy.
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

// Notices() appends kZlibTerms to this heading, so the terms shown for SDL2 and for zlib cannot
// drift apart.
const char kSdlHeading[] =
    "SDL2 (Simple DirectMedia Layer)\n"
    "Copyright (C) 1997-2023 Sam Lantinga <slouken@libsdl.org>\n"
    "\n";

// The libraries under the GNU Lesser General Public License are used as the
// shared libraries installed on the system, which may be replaced: their
// notice says so, where their source is, and the licence's statement.
std::string LgplNotice(const char* heading, const char* name, const char* version, const char* source)
{
    // The headings passed here end with one newline, and the "\n" added after them makes the empty
    // line; a heading that ended with an empty line of its own would leave two. The name goes in
    // three times, twice at the start of a sentence. The version goes in twice, once in the
    // sentence and once as the end of a file name: "2.1" gives "either version 2.1 of the License"
    // and "LGPL-2.1". It must therefore be written just as that file name has it. None of the four
    // pointers may be null, since each is read as a C string.
    return std::string(heading) + "\n" + name +
           " is free software; you can redistribute it and/or modify it under the terms of the GNU Lesser "
           "General Public License as published by the Free Software Foundation; either version " +
           version + " of the License, or (at your option) any later version.\n\n" + name +
           " is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; without even the "
           "implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See the GNU Lesser General "
           "Public License for more details.\n\nThis program uses the " + name +
           " libraries installed on the system, unchanged, as shared libraries. Their source is at " + source +
           ", and the complete text of the GNU Lesser General Public License is at https://www.gnu.org/licenses/ "
           "(on Debian systems in /usr/share/common-licenses/LGPL-" + version + ").\n";
}

// Defined first among the headings for LgplNotice but shown last: the order on screen is that of
// the entries in Notices(), not that of these constants. Its entry passes version "2", not "2.1".
const char kGstreamerHeading[] =
    "GStreamer\n"
    "Copyright (C) 1999-2000 Erik Walthinsen and the GStreamer contributors\n";

// Ends with a single newline, as LgplNotice expects. The notice made from it covers both the GTK
// and the GDK modules.
const char kGtkHeading[] =
    "GTK 3\n"
    "Copyright (C) 1997-2010 The GTK Team\n"
    "Copyright (C) 1995-2007 Peter Mattis, Spencer Kimball and Josh MacDonald\n"
    "Copyright (C) 1998-2020 Red Hat, Inc.\n"
    "Copyright (C) 2004-2009 GNOME Foundation\n"
    "Copyright (C) 1991-1993, 1995, 1999-2010 Free Software Foundation, Inc.\n"
    "and the other GTK authors\n";

// The first line lists the three libraries covered, while LgplNotice gets only "GLib" as the name,
// so the sentences it builds speak of the "GLib libraries" as one group.
const char kGlibHeading[] =
    "GLib (GLib, GObject, GIO)\n"
    "Copyright (C) 1995-2011 Peter Mattis, Spencer Kimball, Josh MacDonald, Sebastian Wilhelmi and others\n"
    "Copyright (C) 2000-2022 Red Hat, Inc\n"
    "Copyright (C) 1998-2001 Owen Taylor\n"
    "Copyright (C) 2007-2015 Ryan Lortie\n"
    "and the other GLib authors\n";

// Its entry passes version "2" and, as the place of the source, the directory of at-spi2-core, the
// package that ATK has been merged into. The different name there is intended.
const char kAtkHeading[] =
    "ATK\n"
    "Copyright (C) 2001-2003, 2006, 2007 Sun Microsystems Inc.\n"
    "Copyright (C) 2001-2003 Ximian, Inc.\n"
    "Copyright (C) 2008 Novell, Inc.\n"
    "Copyright (C) 2008-2010 Codethink Ltd.\n";

// One notice for Pango and its cairo binding: the entry lists both modules, and both are shown
// under this heading.
const char kPangoHeading[] =
    "Pango\n"
    "Copyright (C) 1999-2021 Red Hat, Inc.\n"
    "Copyright (C) 2002-2020 Matthias Clasen\n"
    "Copyright (C) 2001, 2002, 2006 Behdad Esfahbod\n"
    "and the other Pango authors\n";

// The library's name is written in lower case here and in the entry's name argument, so the
// sentences that LgplNotice builds also begin in lower case.
const char kGdkPixbufHeading[] =
    "gdk-pixbuf\n"
    "Copyright (C) 1999-2016 Red Hat, Inc\n"
    "Copyright (C) 1998-2018 Free Software Foundation, Inc.\n"
    "and the other gdk-pixbuf authors\n";

// cairo gives the choice of two licences.
const char kCairoNotice[] =
    "cairo\n"
    "Copyright 2002, 2003 University of Southern California, Information Sciences Institute (ISI)\n"
    "Copyright 2000, 2002, 2004, 2005 Keith Packard\n"
    "Copyright 2004, 2005 Red Hat, Inc.\n"
    "and the other cairo authors\n"
    "\n"
    "Cairo is free software. Every source file in the implementation of cairo is available to be "
    "redistributed and/or modified under the terms of either the GNU Lesser General Public License (LGPL) "
    "version 2.1 or the Mozilla Public License (MPL) version 1.1. Some files are available under more "
    "liberal terms, but we believe that in all cases, each file may be used under either the LGPL or the MPL.\n"
    "\n"
    "This program uses the cairo libraries installed on the system, unchanged, as shared libraries. Their "
    "source is at https://cairographics.org/, the complete text of the GNU Lesser General Public License is at "
    "https://www.gnu.org/licenses/ (on Debian systems in /usr/share/common-licenses/LGPL-2.1) and that of the "
    "Mozilla Public License at https://www.mozilla.org/MPL/1.1/.\n";

// The permission paragraph asks that "the following two paragraphs" appear in all copies. It
// refers to the two in capitals by their position, so nothing may be put between them and it, and
// neither may be dropped.
const char kHarfbuzzNotice[] =
    "HarfBuzz\n"
    "Copyright 2018-2020, Adobe, Inc\n"
    "Copyright 2005-2023, Behdad Esfahbod\n"
    "Copyright 2007, Chris Wilson\n"
    "Copyright 2011, Codethink Limited\n"
    "Copyright 2005, David Turner\n"
    "Copyright 1998-2004, David Turner and Werner Lemberg\n"
    "Copyright 2015-2020, Ebrahim Byagowi\n"
    "Copyright 2016, Elie Roux\n"
    "Copyright 2019-2020, Facebook, Inc\n"
    "Copyright 2010-2022, Google, Inc\n"
    "Copyright 2016, Igalia S.L\n"
    "Copyright 2009, Keith Stribley\n"
    "Copyright 2018-2021, Khaled Hosny\n"
    "Copyright 2011, Martin Hosken and SIL International\n"
    "Copyright 2022, Matthias Clasen\n"
    "Copyright 2012-2015, Mozilla Foundation\n"
    "Copyright 2008-2010, Nokia Corporation and/or its subsidiary(-ies)\n"
    "Copyright 1998-2022, Red Hat, Inc\n"
    "\n"
    "Permission is hereby granted, without written agreement and without license or royalty fees, to use, "
    "copy, modify, and distribute this software and its documentation for any purpose, provided that the "
    "above copyright notice and the following two paragraphs appear in all copies of this software.\n"
    "\n"
    "IN NO EVENT SHALL THE COPYRIGHT HOLDER BE LIABLE TO ANY PARTY FOR DIRECT, INDIRECT, SPECIAL, INCIDENTAL, "
    "OR CONSEQUENTIAL DAMAGES ARISING OUT OF THE USE OF THIS SOFTWARE AND ITS DOCUMENTATION, EVEN IF THE "
    "COPYRIGHT HOLDER HAS BEEN ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.\n"
    "\n"
    "THE COPYRIGHT HOLDER SPECIFICALLY DISCLAIMS ANY WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED "
    "WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE. THE SOFTWARE PROVIDED HEREUNDER IS ON "
    "AN \"AS IS\" BASIS, AND THE COPYRIGHT HOLDER HAS NO OBLIGATION TO PROVIDE MAINTENANCE, SUPPORT, UPDATES, "
    "ENHANCEMENTS, OR MODIFICATIONS.\n";

const char kFontconfigNotice[] =
    "Fontconfig\n"
    "Copyright (C) 2001,2003 Keith Packard\n"
    "\n"
    "Permission to use, copy, modify, distribute, and sell this software and its documentation for any "
    "purpose is hereby granted without fee, provided that the above copyright notice appear in all copies and "
    "that both that copyright notice and this permission notice appear in supporting documentation, and that "
    "the name of Keith Packard not be used in advertising or publicity pertaining to distribution of the "
    "software without specific, written prior permission. Keith Packard makes no representations about the "
    "suitability of this software for any purpose. It is provided \"as is\" without express or implied "
    "warranty.\n"
    "\n"
    "KEITH PACKARD DISCLAIMS ALL WARRANTIES WITH REGARD TO THIS SOFTWARE, INCLUDING ALL IMPLIED WARRANTIES OF "
    "MERCHANTABILITY AND FITNESS, IN NO EVENT SHALL KEITH PACKARD BE LIABLE FOR ANY SPECIAL, INDIRECT OR "
    "CONSEQUENTIAL DAMAGES OR ANY DAMAGES WHATSOEVER RESULTING FROM LOSS OF USE, DATA OR PROFITS, WHETHER IN AN "
    "ACTION OF CONTRACT, NEGLIGENCE OR OTHER TORTIOUS ACTION, ARISING OUT OF OR IN CONNECTION WITH THE USE OR "
    "PERFORMANCE OF THIS SOFTWARE.\n";

// Reproduces one permission text in full; the last paragraph covers the holders whose like terms
// are not repeated and says where they can be read. That paragraph has to stay, or the notice
// would seem to list every holder.
const char kLibx11Notice[] =
    "libX11\n"
    "Copyright (C) 2003-2006,2008 Jamey Sharp, Josh Triplett\n"
    "Copyright (C) 2009 Red Hat, Inc.\n"
    "Copyright 1990-1992,1999,2000,2004,2009,2010 Oracle and/or its affiliates.\n"
    "All rights reserved.\n"
    "\n"
    "Permission is hereby granted, free of charge, to any person obtaining a copy of this software and "
    "associated documentation files (the \"Software\"), to deal in the Software without restriction, including "
    "without limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell "
    "copies of the Software, and to permit persons to whom the Software is furnished to do so, subject to the "
    "following conditions:\n"
    "\n"
    "The above copyright notice and this permission notice (including the next paragraph) shall be included "
    "in all copies or substantial portions of the Software.\n"
    "\n"
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT "
    "LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO "
    "EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER "
    "IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR "
    "THE USE OR OTHER DEALINGS IN THE SOFTWARE.\n"
    "\n"
    "Other parts of libX11 are under like terms of The Open Group, the X Consortium, The XFree86 Project, "
    "Digital Equipment Corporation and other holders, each named with its terms in the library's sources (on "
    "Debian systems in /usr/share/doc/libx11-6/copyright).\n";

// A complete text that needs no helper. It ends with one newline, like every notice in the list,
// so that the spacing between notices comes out even.
const char kLibxrandrNotice[] =
    "libXrandr\n"
    "Copyright (C) 2000 Compaq Computer Corporation, Inc.\n"
    "Copyright (C) 2002 Hewlett-Packard Company, Inc.\n"
    "Copyright (C) 2006 Intel Corporation\n"
    "Copyright (C) 2008 Red Hat, Inc.\n"
    "Copyright (C) 2011 Dave Airlie\n"
    "\n"
    "Permission to use, copy, modify, distribute, and sell this software and its documentation for any "
    "purpose is hereby granted without fee, provided that the above copyright notice appear in all copies and "
    "that both that copyright notice and this permission notice appear in supporting documentation, and that "
    "the name of the copyright holders not be used in advertising or publicity pertaining to distribution of "
    "the software without specific, written prior permission. The copyright holders make no representations "
    "about the suitability of this software for any purpose. It is provided \"as is\" without express or "
    "implied warranty.\n"
    "\n"
    "THE COPYRIGHT HOLDERS DISCLAIM ALL WARRANTIES WITH REGARD TO THIS SOFTWARE, INCLUDING ALL IMPLIED "
    "WARRANTIES OF MERCHANTABILITY AND FITNESS, IN NO EVENT SHALL THE COPYRIGHT HOLDERS BE LIABLE FOR ANY "
    "SPECIAL, INDIRECT OR CONSEQUENTIAL DAMAGES OR ANY DAMAGES WHATSOEVER RESULTING FROM LOSS OF USE, DATA OR "
    "PROFITS, WHETHER IN AN ACTION OF CONTRACT, NEGLIGENCE OR OTHER TORTIOUS ACTION, ARISING OUT OF OR IN "
    "CONNECTION WITH THE USE OR PERFORMANCE OF THIS SOFTWARE.\n";

// Ties a notice to the modules it answers for, so that the text shown and the module list come
// from the same entries: LibraryNoticeText reads only mText, LibraryNoticeModules only mModules.
struct LibraryNotice {
    // Points to a string literal, which lives as long as the program, so nothing has to be freed.
    // A blank always separates two names and cannot be part of one.
    const char* mModules;  // the pkg-config modules it covers, separated by blanks
    // An owned string, because many notices are joined from several parts at run time. It starts
    // with the library's name and ends with exactly one newline; LibraryNoticeText counts on that
    // ending for its spacing.
    std::string mText;
};

// In the order they are shown.
const std::vector<LibraryNotice>& Notices()
{
    // Built on the first call and kept until the program ends; the language makes this
    // initialisation happen once even if two threads call together. The order of the entries
    // decides both the order on screen and the order of the module names. The std::string around a
    // heading is what allows the + in the zlib and SDL2 entries, where both sides are character
    // arrays. A new library needs its module names and a full text ending in one newline.
    static const std::vector<LibraryNotice> notices = {
        {"zlib", std::string(kZlibHeading) + kZlibTerms},
        {"libpng", kLibpngNotice},
        {"snappy", std::string(kSnappyHeading) + BsdConditions("*") + kSnappyTerms},
        {"ogg vorbis vorbisfile", std::string(kOggVorbisHeading) + BsdConditions("-") + kXiphTerms},
        {"libjpeg", std::string(kLibjpegTurboHeading) + BsdConditions("-") + kLibjpegTurboTerms},
        {"libwebp", std::string(kLibwebpHeading) + BsdConditions("*") + kLibwebpTerms},
        {"theoradec", std::string(kTheoraHeading) + BsdConditions("-") + kXiphTerms},
        {"freetype2", kFreetypeNotice},
        {"fontconfig", kFontconfigNotice},
        {"harfbuzz", kHarfbuzzNotice},
        {"sdl2", std::string(kSdlHeading) + kZlibTerms},
        {"x11", kLibx11Notice},
        {"xrandr", kLibxrandrNotice},
        {"gtk+-3.0 gdk-3.0", LgplNotice(kGtkHeading, "GTK", "2.1", "https://download.gnome.org/sources/gtk+/")},
        {"glib-2.0 gobject-2.0 gio-2.0",
         LgplNotice(kGlibHeading, "GLib", "2.1", "https://download.gnome.org/sources/glib/")},
        {"atk", LgplNotice(kAtkHeading, "ATK", "2", "https://download.gnome.org/sources/at-spi2-core/")},
        {"pango pangocairo", LgplNotice(kPangoHeading, "Pango", "2.1", "https://download.gnome.org/sources/pango/")},
        {"gdk-pixbuf-2.0",
         LgplNotice(kGdkPixbufHeading, "gdk-pixbuf", "2.1", "https://download.gnome.org/sources/gdk-pixbuf/")},
        {"cairo cairo-gobject", kCairoNotice},
        {"gstreamer-1.0",
         LgplNotice(kGstreamerHeading, "GStreamer", "2", "https://gstreamer.freedesktop.org/")},
    };
    // A reference to the static list, so no copy of the long texts is made and callers may keep
    // it.
    return notices;
}

}  // namespace

// Joins the heading and all the notices on the first call and returns the same pointer on every
// later one. The memory belongs to the static string: the caller must not free it, and may keep
// the pointer until the program ends.
const char* LibraryNoticeText()
{
    // One notice after the other, a blank line between them.
    static const std::string text = [] {
        // This newline ends the heading; the one put before the first notice then makes the empty
        // line between them.
        std::string all = std::string(kLicenseHeading) + "\n";
        // The newline goes before each notice and not after it, so the text does not end with an
        // empty line. With the zlib terms ending in "\n", adding "\n" and "libpng" leaves exactly
        // one empty line between the two.
        for (const LibraryNotice& notice : Notices()) all += "\n" + notice.mText;
        return all;
    }();
    // Stays valid because the string is const and is never changed after it has been built.
    return text.c_str();
}

// Cuts the module list of each entry at its blanks and gathers the names in one list, in the order
// of the notices. The 20 entries give 27 names. Names are not compared with each other, so one
// written in two entries would be returned twice. Each call builds a new list that the caller
// owns.
std::vector<std::string> LibraryNoticeModules()
{
    std::vector<std::string> modules;
    for (const LibraryNotice& notice : Notices()) {
        // Copied into a string for find and substr; the copy lasts for this entry only, and the
        // names taken from it are strings of their own.
        const std::string list = notice.mModules;
        size_t at = 0;
        // For "ogg vorbis vorbisfile", 21 characters long, the ranges are 0 to 3, 4 to 10 and 11
        // to 21; the position then becomes 22 and the loop ends. An empty list is never entered
        // and adds nothing.
        while (at < list.size()) {
            size_t end = list.find(' ', at);
            // The last name has no blank after it, so its end is the end of the list. This also
            // lets the loop finish: npos is the largest size_t, and adding 1 to it below would
            // wrap to 0 and start the same list again.
            if (end == std::string::npos) end = list.size();
            // An empty range comes from a leading blank or from two blanks in a row; it is passed
            // over, so no empty module name is returned.
            if (end > at) modules.push_back(list.substr(at, end - at));
            // Steps over the blank itself. After the last name this goes one past the size, which
            // the loop's test allows for.
            at = end + 1;
        }
    }
    return modules;
}
