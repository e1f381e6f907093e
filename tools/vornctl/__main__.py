import sys

from vornctl import cli

sys.exit(cli.main(sys.argv[1:]))
