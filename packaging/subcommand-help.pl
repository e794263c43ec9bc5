#!/usr/bin/perl
# Writes a help2man include file with the --help of each subcommand, so the man page holds
# every option the tool has, not only those of its main --help.
#   perl subcommand-help.pl PROGRAM OUTPUT SUBCOMMAND...
use strict;
use warnings;

my ($program, $output, @subcommands) = @ARGV;
die "usage: subcommand-help.pl PROGRAM OUTPUT SUBCOMMAND...\n" unless $program && $output && @subcommands;

open (my $out, '>', $output) or die "cannot write $output: $!\n";
print $out "[SUBCOMMANDS]\n";

for my $subcommand (@subcommands)
{
    my $help = `"$program" $subcommand --help`;
    die "$program $subcommand --help failed\n" if $? != 0;

    print $out ".SS \"lintoro\\-cli $subcommand\"\n.nf\n";

    # As printed: backslashes escaped, and no line read as a request.
    for my $line (split /\n/, $help)
    {
        $line =~ s/\\/\\e/g;
        $line =~ s/-/\\-/g;
        $line = "\\&$line" if $line =~ /^[.']/;
        print $out "$line\n";
    }

    print $out ".fi\n";
}

close ($out) or die "cannot write $output: $!\n";
